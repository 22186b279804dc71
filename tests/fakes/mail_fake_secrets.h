#pragma once
// A secret store in memory, for the mail dialog's tests: it keeps what it is
// given, or refuses everything as a desktop without a secret service does.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "mail/MailSecrets.h"

namespace vellox::testing {

class FakeMailSecrets final : public MailSecrets {
  public:
    explicit FakeMailSecrets(bool available = true) : available_(available) {}

    std::optional<std::string> Lookup(const std::string& server,
                                      const std::string& userName) override {
        auto found = kept_.find({server, userName});
        if (!available_ || found == kept_.end()) return std::nullopt;
        return found->second;
    }
    bool Store(const std::string& server, const std::string& userName,
               const std::string& password) override {
        if (!available_) return false;
        kept_[{server, userName}] = password;
        return true;
    }
    const std::map<std::pair<std::string, std::string>, std::string>& Kept() const { return kept_; }

  private:
    bool available_;
    std::map<std::pair<std::string, std::string>, std::string> kept_;
};

}  // namespace vellox::testing
