#pragma once
// Where the mail login's password is kept: the desktop's secret service,
// never the profile. Tests put their own store under the dialog.
#include <memory>
#include <optional>
#include <string>

namespace vellox {

class MailSecrets {
  public:
    virtual ~MailSecrets() = default;
    // The password kept for this server and user, if any. Nothing as well
    // when no secret service answers.
    virtual std::optional<std::string> Lookup(const std::string& server,
                                              const std::string& userName) = 0;
    // Keeps the password; false when no secret service took it.
    virtual bool Store(const std::string& server, const std::string& userName,
                       const std::string& password) = 0;
};

// The desktop's secret service (libsecret over D-Bus); a store that keeps
// nothing when the program was built without libsecret.
std::unique_ptr<MailSecrets> MakeDesktopMailSecrets();

}  // namespace vellox
