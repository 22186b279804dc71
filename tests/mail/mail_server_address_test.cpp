// The server field's forms and what each gives: host, port, TLS from the start.
#include <gtest/gtest.h>

#include <string>

#include "mail/MailServerAddress.h"

namespace vellox {
namespace {

// Without brackets a single colon parts host and port; an IPv6 address has more, so it is refused
// unless bracketed. Brackets around a name are refused too, as are spaces and line breaks anywhere
// in the text.
TEST(MailServerAddress, FormsOfTheServerField) {
    const struct {
        const char* text;
        bool valid;
        // In the refused rows the host and port are only fillers: the loop moves on before
        // comparing them.
        const char* host;
        std::uint16_t port;
        // Among these rows only port 465 means TLS from the first byte; 587 does not.
        bool implicitTls;
    } cases[] = {
        {"mail.example.net", true, "mail.example.net", 25, false},
        {"mail.example.net:587", true, "mail.example.net", 587, false},
        {"mail.example.net:465", true, "mail.example.net", 465, true},
        {"192.0.2.7:2525", true, "192.0.2.7", 2525, false},
        {"[2001:db8::1]:587", true, "2001:db8::1", 587, false},
        {"[::1]", true, "::1", 25, false},
        {"[::1]:465", true, "::1", 465, true},
        {"mail.example.net:65535", true, "mail.example.net", 65535, false},
        {"", false, "", 0, false},
        {":587", false, "", 0, false},
        {"mail.example.net:", false, "", 0, false},
        {"mail.example.net:0", false, "", 0, false},
        {"mail.example.net:65536", false, "", 0, false},
        {"mail.example.net:5x7", false, "", 0, false},
        {"mail.example.net:+587", false, "", 0, false},
        {"2001:db8::1", false, "", 0, false},  // brackets needed with a port form
        {"[2001:db8::1", false, "", 0, false},
        {"[mail.example.net]:25", false, "", 0, false},
        {"[::1]587", false, "", 0, false},
        {"mail example.net", false, "", 0, false},
        {" mail.example.net", false, "", 0, false},
        {"mail.example.net\r\n", false, "", 0, false},
    };
    for (const auto& c : cases) {
        // The 25 passed here is where the rows without a port get theirs.
        std::optional<MailServerAddress> parsed = ParseMailServer(c.text, 25);
        // A mismatch here ends the whole test, so later rows are not tried; the checks below let
        // the loop go on.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->implicitTls, c.implicitTls) << c.text;
    }
    // A bare host takes the default it is given.
    EXPECT_EQ(ParseMailServer("mx", 2525)->port, 2525);
}

}  // namespace
}  // namespace vellox
