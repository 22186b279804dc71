// Message composition: address text forms, the header block, dot-stuffing,
// and the MIME form (encoded words, quoted-printable, Message-ID).
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "fakes/mail_date_check.h"
#include "fakes/zone_guard.h"
#include "mail/MailMessage.h"
#include "mail/MailMime.h"

namespace vellox {
namespace {

// Mon Jul 05 11:03:35 1999 UTC.
std::time_t FixedWallClock() { return 931172615; }

// An empty name gives the bare address. Otherwise the text is the name, one blank and the address
// in angle brackets, so a name that ends in a blank shows two before the bracket.
TEST(MailAddress, TextForm) {
    // The round brackets around the object are needed: the preprocessor doesn't group by braces,
    // so the comma inside them would split the macro's arguments.
    EXPECT_EQ((CMailAddress{"", "a@example.com"}.GetText()), "a@example.com");
    EXPECT_EQ((CMailAddress{"Ann", "a@example.com"}.GetText()), "Ann <a@example.com>");
    // The name is kept as typed, trailing blank included.
    EXPECT_EQ((CMailAddress{"Ann ", "a@example.com"}.GetText()), "Ann  <a@example.com>");
}

// SMTP ends the message data at a line that holds a single dot, so a dot that begins a body line
// is doubled and the receiver takes the extra one off. GetBody returns the stuffed form, not the
// text handed to SetBody.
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
    // The mailer name is given here but must not show up in the block, because both flags are off.
    CMailMessage message("Mailer 1", false, false);
    message.sender = {"", "me@example.com"};
    message.subject = "Hello";
    // AddRecipient returns the new recipient's index, counted from 0, which is also what
    // GetRecipient takes.
    EXPECT_EQ(message.AddRecipient({"One", "one@example.com"}), 0u);
    EXPECT_EQ(message.AddRecipient({"", "two@example.org"}), 1u);
    EXPECT_EQ(message.GetRecipientCount(), 2u);
    EXPECT_EQ(message.GetRecipient(1).address, "two@example.org");
    // Recipients share one To line, joined by a comma without a blank. The empty line at the end
    // belongs to the block, since it separates the headers from the body.
    EXPECT_EQ(message.BuildHeader(),
              "From: me@example.com\r\n"
              "To: One <one@example.com>,two@example.org\r\n"
              "Subject: Hello\r\n"
              "\r\n");
}

// Day, date, time and zone offset worked out by hand.
TEST(MailMessage, DateTextIsTheLocalTimeWithEnglishNames) {
    // POSIX zone texts count hours west of UTC, so their sign is the reverse of the one in the
    // mail: XST-3 gives +0300. There 1700000000 is 22:13:20 UTC on 14 Nov, and three hours more
    // make 01:13:20 on the 15th, a Wednesday.
    const struct {
        const char* zone;
        std::time_t moment;
        const char* dateAndTime;
    } cases[] = {
        {"UTC0", 931172615, "Mon, 05 Jul 1999 11:03:35 +0000"},
        {"XST-3", 1700000000, "Wed, 15 Nov 2023 01:13:20 +0300"},     // the next day east of UTC
        {"EST5", 946684799, "Fri, 31 Dec 1999 18:59:59 -0500"},       // the day before, west of it
        {"XST-1", 946684799, "Sat, 01 Jan 2000 00:59:59 +0100"},      // the new year already
        {"UTC0", 951782400, "Tue, 29 Feb 2000 00:00:00 +0000"},       // a leap day
        {"XST-5:30", 1262304000, "Fri, 01 Jan 2010 05:30:00 +0530"},  // a half-hour zone
        {"XST+5:30", 1262304000, "Thu, 31 Dec 2009 18:30:00 -0530"},  // and one west of UTC
        {"XST-12:45", 1262304000, "Fri, 01 Jan 2010 12:45:00 +1245"},
    };
    testing::ZoneGuard zone("UTC0");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.moment));
        zone.Set(c.zone);
        // The C library may keep the zone it read before, so it is told to read it again after
        // each change.
        tzset();
        const std::string text = MailDateText(c.moment);
        EXPECT_EQ(text, c.dateAndTime);
        EXPECT_TRUE(testing::IsMailDateText(text)) << text;
    }
}

TEST(MailMessage, HeaderBlockWithDateAndMailerAndNoMime) {
    testing::ZoneGuard zone("UTC0");
    tzset();
    // The fixed clock stays in place from before the message is built until its header is done, so
    // the date is the same whichever step reads the time.
    SetMailWallClock(&FixedWallClock);
    CMailMessage message("Mailer 1", true, true);
    message.sender = {"Me", "me@example.com"};
    message.subject = "S";
    message.AddRecipient({"", "you@example.com"});
    const std::string header = message.BuildHeader();
    SetMailWallClock(nullptr);
    const std::string start =
        "From: Me <me@example.com>\r\nTo: you@example.com\r\nSubject: S\r\nDate: ";
    const std::string end = "\r\nX-Mailer: Mailer 1\r\n\r\n";
    EXPECT_TRUE(testing::IsTextAroundMailDate(header, start, end)) << header;
    // The date text is 31 characters long: 5 for the day name with comma and blank, 12 for the
    // date, 9 for the time with its blank, 5 for the offset.
    EXPECT_EQ(header.substr(start.size(), 31), "Mon, 05 Jul 1999 11:03:35 +0000");
    // The check itself tells a wrong form apart.
    EXPECT_FALSE(testing::IsMailDateText("Fri, 18 Dez 2026 14:31:34 +0000"));
    // The zone has to be a numeric offset; a zone name is refused.
    EXPECT_FALSE(testing::IsMailDateText("Fri, 18 Dec 2026 14:31:34 UTC"));
    // The day name is required too.
    EXPECT_FALSE(testing::IsMailDateText("18 Dec 2026 14:31:34 +0000"));
    EXPECT_EQ(header.find("MIME"), std::string::npos);
    EXPECT_EQ(header.find("Content-"), std::string::npos);
}

// Expected texts from Python's base64 and quopri modules.
TEST(MailMime, EncodedWordsAndQuotedPrintable) {
    // An encoded word may have 75 characters, and its frame takes 12 of them. The 63 left hold 60
    // of base64, which is 45 bytes. Each "ä" has 2 bytes, so the first word stops at 44 and the
    // second carries the other 16.
    const std::pair<const char*, const char*> words[] = {
        {"Support", "Support"},
        {"", ""},
        {"J\xc3\xb6rg ", "=?UTF-8?B?SsO2cmc=?= "},  // the blank before "<" stays outside
        // 60 bytes of "ä": 44 in the first word, so that no character splits.
        {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
         "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
         "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
         "=?UTF-8?B?w6TDpMOkw6TDpMOkw6TDpMOkw6TDpMOkw6TDpMOkw6TDpMOkw6TDpMOkw6Q=?= "
         "=?UTF-8?B?w6TDpMOkw6TDpMOkw6TDpA==?="},
    };
    for (const auto& [text, encoded] : words) EXPECT_EQ(EncodedWords(text), encoded) << text;

    // The equals sign is the escape character and so is escaped itself. A blank or tab before a
    // line break is encoded because it could be lost on the way. Long lines are cut to 76
    // characters with the "=" of the soft break: 80 letters become 75 and 5.
    const std::pair<std::string, std::string> quoted[] = {
        {"plain line\r\n", "plain line\r\n"},
        {"J\xc3\xb6rg = 1\r\n", "J=C3=B6rg =3D 1\r\n"},
        {"trailing \r\nnext", "trailing=20\r\nnext"},
        {"tab\t\r\n", "tab=09\r\n"},
        {std::string(80, 'x') + "\r\n",
         std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
    };
    for (const auto& [text, encoded] : quoted) EXPECT_EQ(QuotedPrintable(text), encoded) << text;
}

// The encoding follows from the body and the flag given to SetMime: pure ASCII goes as 7bit, other
// text as 8bit where that is allowed and as quoted-printable where it isn't.
TEST(MailMessage, MimeFormAddsItsHeadersAfterThePlainOnes) {
    testing::ZoneGuard zone("UTC0");
    tzset();
    SetMailWallClock(&FixedWallClock);
    struct Case {
        std::string body;
        bool eightBitAllowed;
        MailBodyEncoding encoding;
        std::string sentBody;
    } const cases[] = {
        {"ascii\r\n.\r\n", false, MailBodyEncoding::SevenBit, "ascii\r\n..\r\n"},
        {"gr\xc3\xbc\xc3\x9f\r\n.x\r\n", true, MailBodyEncoding::EightBit,
         "gr\xc3\xbc\xc3\x9f\r\n..x\r\n"},
        // Encoded first, stuffed afterwards.
        {"gr\xc3\xbc\xc3\x9f\r\n.x\r\n", false, MailBodyEncoding::QuotedPrintable,
         "gr=C3=BC=C3=9F\r\n..x\r\n"},
    };
    for (const Case& c : cases) {
        CMailMessage message("Mailer 1", true, true);
        message.sender = {"J\xc3\xb6rg ", "me@example.com"};
        message.subject = "S";
        message.AddRecipient({"", "you@example.com"});
        message.SetBody(c.body);
        message.SetMime("host.example.net", c.eightBitAllowed);
        EXPECT_EQ(message.BodyEncoding(), c.encoding);
        EXPECT_EQ(message.GetBody(), c.sentBody);
        // The id is read before the header is built and must turn up in it unchanged, so a message
        // keeps one id across calls.
        const std::string id = message.MessageId();
        EXPECT_EQ(id.size(), 1 + 32 + 1 + 16 + 1) << id;
        // The search starts after the "<", so a first mismatch at 33 means that positions 1 to 32
        // are all lower-case hex digits.
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 1), 33u) << id;
        EXPECT_EQ(id.substr(33), "@host.example.net>");
        EXPECT_EQ(message.BuildHeader(),
                  "From: =?UTF-8?B?SsO2cmc=?=  <me@example.com>\r\nTo: you@example.com\r\n"
                  "Subject: S\r\nDate: Mon, 05 Jul 1999 11:03:35 +0000\r\nX-Mailer: Mailer 1\r\n"
                  "Message-ID: " +
                      id +
                      "\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: " +
                      TransferEncodingName(c.encoding) + "\r\n\r\n");
    }
    SetMailWallClock(nullptr);
    // Two messages never share an id.
    EXPECT_NE(NewMessageId("h"), NewMessageId("h"));
}

}  // namespace
}  // namespace vellox
