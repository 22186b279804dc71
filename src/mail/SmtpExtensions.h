#pragma once
// What an EHLO reply offers (STARTTLS and the login methods), and the
// base64 texts of a login.
#include <string>
#include <string_view>

namespace vellox {

struct SmtpExtensions {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
};

// Reads the keyword lines of a 250 reply to EHLO ("250-STARTTLS",
// "250 AUTH LOGIN PLAIN"); keywords are case-insensitive, the first line (the
// server's name) is no keyword, unknown keywords are passed over.
SmtpExtensions ParseEhloReply(std::string_view reply);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

// The initial response of AUTH PLAIN: base64 of NUL, user name, NUL, password.
std::string AuthPlainResponse(std::string_view userName, std::string_view password);

// Whether a greeting announces an extended server ("ESMTP" as a word).
bool GreetingAnnouncesEsmtp(std::string_view greeting);

}  // namespace vellox
