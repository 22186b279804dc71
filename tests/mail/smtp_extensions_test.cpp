// What an EHLO reply offers, base64 and the ESMTP greeting word.
#include <gtest/gtest.h>

#include <string>

#include "mail/SmtpExtensions.h"

namespace vellox {
namespace {

// A row holds one reply and the three flags expected of it. Startup state must not leak between
// rows, so the parser's result is taken afresh for each. The rows cover both ways a keyword can
// miss: a longer word such as STARTTLSX or AUTHX, and lines that end before naming one.
TEST(SmtpExtensions, EhloReplies) {
    const struct {
        const char* reply;
        bool startTls;
        bool plain;
        bool login;
    } cases[] = {
        {"250-mx.example\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN", true, true,
         true},
        {"250-mx.example\r\n250-auth login\r\n250 starttls", true, false, true},
        {"250-mx.example\r\n250 AUTH CRAM-MD5  PLAIN", false, true, false},
        // The first line names the server; its words are no keywords.
        {"250 mx.example STARTTLS AUTH PLAIN", false, false, false},
        {"250-STARTTLS\r\n250 SIZE 1000", false, false, false},
        // Mechanisms count only after AUTH; a word in another line isn't one.
        {"250-mx\r\n250-X-EXT PLAIN LOGIN\r\n250 STARTTLSX", false, false, false},
        {"250-mx\r\n250-AUTHX PLAIN\r\n250 AUTH", false, false, false},
        {"250-mx\r\n250\r\n250-", false, false, false},
        {"", false, false, false},
        {"250-mx\n250-STARTTLS\n250 AUTH\tLOGIN", true, false, true},
    };
    // The rows carry no name, so a failed check prints the reply to show which one it was.
    for (const auto& c : cases) {
        SmtpExtensions offered = ParseEhloReply(c.reply);
        EXPECT_EQ(offered.startTls, c.startTls) << c.reply;
        EXPECT_EQ(offered.authPlain, c.plain) << c.reply;
        EXPECT_EQ(offered.authLogin, c.login) << c.reply;
    }
}

TEST(SmtpExtensions, Base64AndThePlainResponse) {
    // RFC 4648's test vectors.
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    // The lengths run through every remainder by three: one byte over gives two padding signs, two
    // over give one, and none over gives no padding.
    for (const auto& [plain, encoded] : vectors) EXPECT_EQ(Base64(plain), encoded) << plain;
    // The length is passed because a plain literal would end at the NUL. The bytes ff fe 00 split
    // into the six-bit values 63, 63, 56 and 0, which are the digits /, /, 4 and A.
    EXPECT_EQ(Base64(std::string("\xff\xfe\x00", 3)), "//4A");
    // RFC 4616's example: authorization identity empty, "tim", "tanstaaftanstaaf".
    EXPECT_EQ(AuthPlainResponse("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
}

TEST(SmtpExtensions, GreetingWord) {
    EXPECT_TRUE(GreetingAnnouncesEsmtp("220 mx.example ESMTP Postfix"));
    EXPECT_TRUE(GreetingAnnouncesEsmtp("220 mx.example esmtp"));
    EXPECT_TRUE(GreetingAnnouncesEsmtp("220-mx.example ESMTP\r\n220 more"));
    // SMTP alone is not the word, and neither is the longer ESMTPS below: the whole word must
    // match, in either case.
    EXPECT_FALSE(GreetingAnnouncesEsmtp("220 mx.example Python SMTP 1.4.3"));
    EXPECT_FALSE(GreetingAnnouncesEsmtp("220 mx.example ESMTPS"));
    EXPECT_FALSE(GreetingAnnouncesEsmtp("220-mx.example\r\n220 ESMTP"));  // first line only
    EXPECT_FALSE(GreetingAnnouncesEsmtp("ESMTP"));
}

}  // namespace
}  // namespace vellox
