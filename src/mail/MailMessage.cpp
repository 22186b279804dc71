/*
 * Builds the header and body text of a mail for SMTP. The raw body is kept, and a change of body
 * or MIME mode encodes it again, so the two setters may run in either order. The header is put
 * together on request and names the encoding chosen for the body, so it has to be built after
 * both. The date helpers turn the time of a replaceable clock into the Date line.
 */
#include "mail/MailMessage.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace vellox {

CMailMessage::CMailMessage(std::string mailerText, bool withDate, bool withMailer)
    : mailerText_(std::move(mailerText)), withMailer_(withMailer), withDate_(withDate) {}

std::size_t CMailMessage::AddRecipient(CMailAddress recipient) {
    recipients_.push_back(std::move(recipient));
    return recipients_.size() - 1;
}

namespace {

// SMTP ends a mail at a line holding a lone dot, so a dot that opens a line is doubled:
// "a\r\n.\r\n" becomes "a\r\n..\r\n". Only "\n" starts a new line here.
std::string DotStuffed(std::string_view text) {
    std::string stuffed;
    stuffed.reserve(text.size() + text.size() / 16);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') stuffed += '.';
        stuffed += c;
        lineStart = (c == '\n');
    }
    return stuffed;
}

}  // namespace

void CMailMessage::SetBody(std::string_view text) {
    raw_ = text;
    EncodeBody();
}

void CMailMessage::SetMime(const std::string& messageIdHost, bool eightBitAllowed) {
    mime_ = true;
    eightBitAllowed_ = eightBitAllowed;
    messageId_ = NewMessageId(messageIdHost);
    EncodeBody();
}

// Without MIME the body stays as it is even when it is not ASCII, since the header then has no
// field to name an encoding.
void CMailMessage::EncodeBody() {
    encoding_ = MailBodyEncoding::SevenBit;
    if (mime_ && !IsAsciiText(raw_)) {
        encoding_ =
            eightBitAllowed_ ? MailBodyEncoding::EightBit : MailBodyEncoding::QuotedPrintable;
    }
    encoded_ = encoding_ == MailBodyEncoding::QuotedPrintable ? QuotedPrintable(raw_) : raw_;
    // Stuffing comes last because it must see the lines as they are sent, and quoted-printable may
    // break them anew.
    body_ = DotStuffed(encoded_);
}

std::string CMailMessage::BuildHeader() const {
    // In the MIME form a name or subject outside ASCII goes as encoded words.
    auto text = [this](const CMailAddress& address) {
        return mime_ ? CMailAddress{EncodedWords(address.name), address.address}.GetText()
                     : address.GetText();
    };
    std::string to;
    for (std::size_t i = 0; i < recipients_.size(); ++i) {
        if (i > 0) to += ',';
        to += text(recipients_[i]);
    }
    std::string header = "From: " + text(sender) + "\r\nTo: " + to +
                         "\r\nSubject: " + (mime_ ? EncodedWords(subject) : subject) + "\r\n";
    if (withDate_) header += "Date: " + MailDateText() + "\r\n";
    if (withMailer_) header += "X-Mailer: " + mailerText_ + "\r\n";
    if (mime_) {
        header += "Message-ID: " + messageId_ +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                  "Content-Transfer-Encoding: " +
                  TransferEncodingName(encoding_) + "\r\n";
    }
    // The empty line ends the header; whatever follows it is body.
    header += "\r\n";
    return header;
}

namespace {
std::time_t (*mailWallClock)() = nullptr;
}  // namespace

// Null brings back the system clock.
void SetMailWallClock(std::time_t (*now)()) { mailWallClock = now; }

std::string MailDateText() {
    return MailDateText(mailWallClock ? mailWallClock() : std::time(nullptr));
}

std::string MailDateText(std::time_t moment) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    return MailDateText(local);
}

std::string MailDateText(const std::tm& local) {
    // The names are spelled out here so that the user's locale can't change them.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Mail wants the zone as a numeric offset ("+0100"); a zone name is obsolete.
    long offset = local.tm_gmtoff / 60;
    // The sign is taken before the offset is made positive: -12600 seconds give -210 minutes, then
    // '-', 3 and 30, printed as "-0330".
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[96] = {};
    // The double modulo keeps the table index in range for negative values too: a weekday of -1
    // gives 6, "Sat".
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[((local.tm_wday % 7) + 7) % 7], local.tm_mday,
                  kMonths[((local.tm_mon % 12) + 12) % 12], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60 % 100, offset % 60);
    return text;
}

}  // namespace vellox
