#pragma once
// One plain-text mail: the header block it writes and a body held ready for
// the DATA phase (dot-stuffed). Without SetMime the block is the plain one
// (From, To, Subject, Date, X-Mailer); with it, a Message-ID and the MIME
// headers follow, names and subject outside ASCII become encoded words, and
// the body is quoted-printable when it can't go as 8bit.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "mail/MailAddress.h"
#include "mail/MailMime.h"

namespace vellox {

class CMailMessage {
  public:
    CMailMessage(std::string mailerText, bool withDate, bool withMailer);
    virtual ~CMailMessage() = default;

    CMailAddress sender;
    std::string subject;

    // Returns the new recipient's index.
    std::size_t AddRecipient(CMailAddress recipient);
    std::size_t GetRecipientCount() const { return recipients_.size(); }
    const CMailAddress& GetRecipient(std::size_t index) const { return recipients_.at(index); }

    // Stores the text with one more "." in front of every line that begins
    // with "." (the first line too). Line breaks are expected as "\r\n".
    void SetBody(std::string_view text);
    const std::string& GetBody() const { return body_; }
    // The body as encoded, before the stuffing (for a local mail program,
    // which takes no SMTP dots).
    const std::string& EncodedBody() const { return encoded_; }

    // The MIME form, with a Message-ID on `messageIdHost`; `eightBitAllowed`
    // when the server offers 8BITMIME.
    void SetMime(const std::string& messageIdHost, bool eightBitAllowed);
    bool IsMime() const { return mime_; }
    MailBodyEncoding BodyEncoding() const { return encoding_; }
    const std::string& MessageId() const { return messageId_; }

    // From, To, Subject, then Date and X-Mailer when asked for, then the empty
    // line that ends the block. The date is the local time when this runs.
    virtual std::string BuildHeader() const;

  private:
    std::string mailerText_;
    bool withMailer_;
    bool withDate_;
    void EncodeBody();
    std::string raw_;
    std::string encoded_;
    std::string body_;
    std::vector<CMailAddress> recipients_;
    bool mime_ = false;
    bool eightBitAllowed_ = false;
    MailBodyEncoding encoding_ = MailBodyEncoding::SevenBit;
    std::string messageId_;
};

// The local time as a Date header value ("Fri, 18 Dec 2026 14:31:34 +0100":
// English day and month names, the zone as its offset from UTC): of
// `moment`, or of the mail wall clock.
std::string MailDateText(std::time_t moment);
std::string MailDateText();
// The same for a broken-down local time (its tm_gmtoff gives the offset).
std::string MailDateText(const std::tm& local);

// The wall clock the Date header reads; nullptr puts time() back. Tests fix
// it so that a header's date can be written out by hand.
void SetMailWallClock(std::time_t (*now)());

}  // namespace vellox
