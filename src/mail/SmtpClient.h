#pragma once
// A small SMTP client: one connection, greeting, HELO (or EHLO with STARTTLS
// and a login when asked for or announced), one message, QUIT. Every wait
// ends when the server answers, after 10 s of silence, after a minute in
// all, or when the send is cancelled from another thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mail/MailClock.h"
#include "mail/MailMessage.h"
#include "mail/MailSocket.h"
#include "mail/SmtpExtensions.h"

namespace vellox {

inline constexpr std::uint16_t kSmtpPort = 25;
// Silence after which a reply wait fails; also the limit of a connection attempt.
inline constexpr std::chrono::milliseconds kSmtpReplyTimeout{10000};
// The longest one reply may take in all, however steadily it drips.
inline constexpr std::chrono::milliseconds kSmtpReplyTotalLimit{60000};
// Sleep between two polls of the socket while nothing is waiting.
inline constexpr std::chrono::milliseconds kSmtpPollInterval{100};
// Characters of one reply that are kept.
inline constexpr std::size_t kSmtpReplyBufferSize = 999;
// Characters of the local host name that HELO carries.
inline constexpr std::size_t kSmtpHostNameMax = 99;
// What HELO carries when the local host name can't be had.
inline constexpr char kSmtpFallbackHeloName[] = "localhost";

// The code stored for a reply that doesn't begin with a number.
inline constexpr int kSmtpNoReplyCode = -1;

// What the user asked for beyond the plain dialogue.
struct SmtpSecurity {
    bool implicitTls = false;        // TLS from the first byte (port 465)
    bool requireEncryption = false;  // refuse to send without TLS
    std::string userName;            // log in when not empty
    std::string password;
    // Certificates to trust instead of the system's store; tests only.
    std::string trustFile;
};

class CSmtpClient {
  public:
    // The client works over `socket` (a real one unless given) and takes its
    // time from `clock`.
    explicit CSmtpClient(std::unique_ptr<CMailSocket> socket = nullptr,
                         MailClock& clock = SystemMailClock());
    // Sends QUIT when the conversation is still open, then closes.
    virtual ~CSmtpClient();
    CSmtpClient(const CSmtpClient&) = delete;
    CSmtpClient& operator=(const CSmtpClient&) = delete;

    // Connection, greeting (220) and HELO (250); with the security options or
    // an "ESMTP" greeting, EHLO, STARTTLS when offered and the login. A
    // failed greeting or HELO ends with QUIT and a closed socket.
    bool Connect(const std::string& server, std::uint16_t port);
    // MAIL FROM, RCPT TO for each recipient, DATA, header, body, final dot.
    // The first failure returns false and leaves the conversation open.
    bool Send(const CMailMessage& message);
    // QUIT (true when 221 came back) and close; false without a conversation.
    bool Disconnect();

    // The text of the last failed wait (empty until a wait fails).
    const std::string& GetLastReply() const { return lastReply_; }
    // The client's own account of a failure the plain dialogue doesn't know
    // (time-out, encryption, login, cancel); empty otherwise.
    const std::string& GetFailure() const { return failure_; }
    int GetLastReplyCode() const { return lastReplyCode_; }
    bool IsOpen() const { return open_; }
    bool IsEncrypted() const { return socket_->IsEncrypted(); }

    void SetReplyTimeout(std::chrono::milliseconds timeout);
    void SetReplyTotalLimit(std::chrono::milliseconds limit) { replyTotalLimit_ = limit; }
    void SetSecurity(SmtpSecurity security) { security_ = std::move(security); }
    // Set by another thread to end the send; every wait looks at it.
    void SetCancelFlag(const std::atomic<bool>* cancel);
    // Told each step of an encrypted or logged-in conversation, for the status box.
    void SetProgress(std::function<void(const std::string& step)> progress) {
        progress_ = std::move(progress);
    }

    // Waits for one reply (up to its last line) and compares its code with
    // `expectedCode`.
    bool ReadReply(int expectedCode);

  private:
    bool Write(std::string_view text);
    bool WriteAndRead(std::string_view text, int expectedCode);
    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }
    bool Fail(std::string failure);
    bool ConnectFailed();
    bool StartTls();
    bool ExtendedHello(SmtpExtensions& offered);
    bool Encrypt(SmtpExtensions& offered);
    bool LogIn(const SmtpExtensions& offered);
    void Progress(const std::string& step);

    std::unique_ptr<CMailSocket> socket_;
    MailClock& clock_;
    bool open_ = false;
    std::string lastReply_;
    std::string failure_;
    std::string lastComplete_;  // the last reply that arrived whole
    std::string pending_;       // bytes after the last reply, the next one's start
    std::chrono::milliseconds replyTimeout_ = kSmtpReplyTimeout;
    std::chrono::milliseconds replyTotalLimit_ = kSmtpReplyTotalLimit;
    int lastReplyCode_ = kSmtpNoReplyCode;
    SmtpSecurity security_;
    std::string server_;
    const std::atomic<bool>* cancel_ = nullptr;
    std::function<void(const std::string&)> progress_;
};

// A mailbox or display name that could end a command line or the address in
// angle brackets (and so add an SMTP command or a header) is refused.
bool IsSafeMailName(std::string_view name);
bool IsSafeMailAddress(std::string_view address);

// The local host name for HELO (at most kSmtpHostNameMax characters).
std::string LocalHostNameForHelo();

// Where the reply that `received` begins ends: the index after the line
// break of its last line (a line whose fourth character isn't "-"), or
// npos while that line hasn't arrived.
std::size_t SmtpReplyEnd(std::string_view received);

}  // namespace vellox
