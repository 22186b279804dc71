// What an EHLO reply offers, base64 and the answers of the logins.
#include <gtest/gtest.h>

#include <string>

#include "mail/SmtpExtensions.h"

namespace vellox {
namespace {

// Feeds whole EHLO replies to ParseEhloReply and compares three of the flags it returns. The table
// shows that keywords match in either case, that CRLF or a bare LF ends a line, that tabs and
// repeated spaces separate words, and that empty lines or an empty reply offer nothing.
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
    for (const auto& c : cases) {
        SmtpExtensions offered = ParseEhloReply(c.reply);
        // The reply is printed on failure because the cases carry no names.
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
    for (const auto& [plain, encoded] : vectors) EXPECT_EQ(Base64(plain), encoded) << plain;
    // The explicit length keeps the final zero byte, at which a plain C string would end. FF FE 00
    // splits into the six-bit values 63, 63, 56 and 0, hence "//4A".
    EXPECT_EQ(Base64(std::string("\xff\xfe\x00", 3)), "//4A");
    // RFC 4616's example: authorization identity empty, "tim", "tanstaaftanstaaf".
    EXPECT_EQ(AuthPlainResponse("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
}

TEST(SmtpExtensions, SizeEightBitAndTheLoginsOffered) {
    SmtpExtensions offered = ParseEhloReply(
        "250-mx\r\n250-SIZE 10240000\r\n250-8BITMIME\r\n250 AUTH XOAUTH2 cram-md5 OAUTHBEARER");
    EXPECT_EQ(offered.sizeLimit, 10240000u);
    EXPECT_TRUE(offered.eightBitMime);
    EXPECT_TRUE(offered.authCramMd5);
    // The list keeps the server's order and spelling, although the lowercase cram-md5 still sets
    // its flag. The client's failure text quotes such a list when it knows none of the logins.
    EXPECT_EQ(offered.authOffered, "XOAUTH2 cram-md5 OAUTHBEARER");
    // SIZE without a number, or one too large to hold, names no limit.
    EXPECT_EQ(ParseEhloReply("250-mx\r\n250 SIZE").sizeLimit, 0u);
    // These 23 digits exceed even a 64-bit integer, so the result must be 0, not a wrapped or
    // clamped number.
    EXPECT_EQ(ParseEhloReply("250-mx\r\n250 SIZE 99999999999999999999999").sizeLimit, 0u);
    // One trailing letter voids the whole number; the leading 12 isn't kept.
    EXPECT_EQ(ParseEhloReply("250-mx\r\n250 SIZE 12x").sizeLimit, 0u);
}

TEST(SmtpExtensions, CramMd5AnswersRfc2195sExample) {
    EXPECT_EQ(Base64Decode("PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "<1896.697170952@postoffice.reston.mci.net>");
    // The challenge goes in still encoded. The answer is base64 of the user name, a space and 32
    // lowercase hex digits: the HMAC-MD5 of the decoded challenge, angle brackets included, keyed
    // with the password.
    EXPECT_EQ(CramMd5Response("tim", "tanstaaftanstaaf",
                              "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
              "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

}  // namespace
}  // namespace vellox
