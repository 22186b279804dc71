#pragma once
// What an EHLO reply offers (STARTTLS, the login methods, 8BITMIME, SIZE),
// and the base64 texts of a login.
#include <cstddef>
#include <string>
#include <string_view>

namespace vellox {

struct SmtpExtensions {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool authCramMd5 = false;
    bool eightBitMime = false;
    // The largest message the server takes (SIZE), 0 when it names none.
    std::size_t sizeLimit = 0;
    // Every login method the server names, as it spells them, blank-separated.
    std::string authOffered;
};

// Reads the keyword lines of a 250 reply to EHLO ("250-STARTTLS",
// "250 AUTH LOGIN PLAIN"); keywords are case-insensitive, the first line (the
// server's name) is no keyword, unknown keywords are passed over.
SmtpExtensions ParseEhloReply(std::string_view reply);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

// The initial response of AUTH PLAIN: base64 of NUL, user name, NUL, password.
std::string AuthPlainResponse(std::string_view userName, std::string_view password);

// The answer to a CRAM-MD5 challenge (the base64 text after "334 "): base64
// of the user name, a blank and the hex HMAC-MD5 of the challenge.
std::string CramMd5Response(std::string_view userName, std::string_view password,
                            std::string_view challengeBase64);

// Standard base64 decoding; characters outside the alphabet are passed over.
std::string Base64Decode(std::string_view text);

}  // namespace vellox
