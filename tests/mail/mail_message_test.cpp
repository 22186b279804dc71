// Message composition: address text forms, the header block, dot-stuffing.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "fakes/mail_date_check.h"
#include "mail/MailMessage.h"

namespace vellox {
namespace {

TEST(MailAddress, TextForm) {
    EXPECT_EQ((CMailAddress{"", "a@example.com"}.GetText()), "a@example.com");
    EXPECT_EQ((CMailAddress{"Ann", "a@example.com"}.GetText()), "Ann <a@example.com>");
    // The name is kept as typed, trailing blank included.
    EXPECT_EQ((CMailAddress{"Ann ", "a@example.com"}.GetText()), "Ann  <a@example.com>");
}

TEST(MailMessage, SetBodyStuffsEveryLineThatBeginsWithADot) {
    struct {
        const char* text;
        const char* stored;
    } const cases[] = {
        {"", ""},
        {".", ".."},
        {".first\r\nsecond", "..first\r\nsecond"},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"a\r\n..\r\n", "a\r\n...\r\n"},
        {"a.b\r\n .x", "a.b\r\n .x"},  // only a dot at a line's start counts
        {"a\n.b", "a\n..b"},           // a line starts after every line feed
        {"\r\n.\r\n", "\r\n..\r\n"},   // the terminator can't appear inside
    };
    for (const auto& c : cases) {
        CMailMessage message("m", false, false);
        message.SetBody(c.text);
        EXPECT_EQ(message.GetBody(), c.stored) << c.text;
    }
}

TEST(MailMessage, HeaderBlockWithoutDateOrMailer) {
    CMailMessage message("Mailer 1", false, false);
    message.sender = {"", "me@example.com"};
    message.subject = "Hello";
    EXPECT_EQ(message.AddRecipient({"One", "one@example.com"}), 0u);
    EXPECT_EQ(message.AddRecipient({"", "two@example.org"}), 1u);
    EXPECT_EQ(message.GetRecipientCount(), 2u);
    EXPECT_EQ(message.GetRecipient(1).address, "two@example.org");
    EXPECT_EQ(message.BuildHeader(),
              "From: me@example.com\r\n"
              "To: One <one@example.com>,two@example.org\r\n"
              "Subject: Hello\r\n"
              "\r\n");
}

TEST(MailMessage, HeaderBlockWithDateAndMailerAndNoMime) {
    CMailMessage message("Mailer 1", true, true);
    message.sender = {"Me", "me@example.com"};
    message.subject = "S";
    message.AddRecipient({"", "you@example.com"});
    const std::string header = message.BuildHeader();
    const std::string start =
        "From: Me <me@example.com>\r\nTo: you@example.com\r\nSubject: S\r\nDate: ";
    const std::string end = "\r\nX-Mailer: Mailer 1\r\n\r\n";
    EXPECT_TRUE(testing::IsTextAroundMailDate(header, start, end)) << header;
    // The check itself tells a wrong form apart.
    EXPECT_FALSE(testing::IsMailDateText("Fri, 18 Dez 2026 14:31:34 +0000"));
    EXPECT_FALSE(testing::IsMailDateText("Fri, 18 Dec 2026 14:31:34 UTC"));
    EXPECT_FALSE(testing::IsMailDateText("18 Dec 2026 14:31:34 +0000"));
    EXPECT_EQ(header.find("MIME"), std::string::npos);
    EXPECT_EQ(header.find("Content-"), std::string::npos);
}

TEST(MailMessage, DateCarriesTheZoneAsANumericOffset) {
    // Friday 18 December 2026, 14:31:34, in zones east and west of UTC.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_wday = 5;
    local.tm_hour = 14;
    local.tm_min = 31;
    local.tm_sec = 34;
    const struct {
        long offset;  // seconds east of UTC
        const char* text;
    } cases[] = {{0, "Fri, 18 Dec 2026 14:31:34 +0000"},
                 {3600, "Fri, 18 Dec 2026 14:31:34 +0100"},
                 {-19800, "Fri, 18 Dec 2026 14:31:34 -0530"},
                 {45 * 60 + 12 * 3600, "Fri, 18 Dec 2026 14:31:34 +1245"}};
    for (const auto& c : cases) {
        local.tm_gmtoff = c.offset;
        EXPECT_EQ(MailDateText(local), c.text);
    }
}

}  // namespace
}  // namespace vellox
