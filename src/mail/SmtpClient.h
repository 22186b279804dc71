#pragma once
// A small SMTP client: one connection, greeting, EHLO (HELO for a server
// that doesn't know it), STARTTLS whenever offered, a login when asked for,
// one message or several, QUIT. Every reply wait ends when the server
// answers, when the server's limit for that reply has passed (the times
// mail servers are expected to allow), when the connection ends, or when
// the send is cancelled from another thread.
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

// How long each wait may last. A server may take minutes to answer (a busy
// one delays its greeting, a content filter holds the end of the data), and
// giving up early makes the user send a delivered mail again.
struct SmtpLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds greeting{std::chrono::minutes(5)};
    std::chrono::milliseconds mailAndRcpt{std::chrono::minutes(5)};
    std::chrono::milliseconds dataStart{std::chrono::minutes(2)};
    std::chrono::milliseconds dataEnd{std::chrono::minutes(10)};
    std::chrono::milliseconds other{std::chrono::minutes(5)};
    // One write of the message that the server doesn't take in.
    std::chrono::milliseconds write{std::chrono::minutes(3)};

    // Every limit the same (tests).
    static SmtpLimits Uniform(std::chrono::milliseconds limit) {
        return {limit, limit, limit, limit, limit, limit, limit};
    }
};

// What a reply wait waits for, for the status box and the failure text.
enum class SmtpWait { Greeting, Hello, Sender, Recipient, DataStart, DataEnd, Other };
// Sleep between two polls of the socket while nothing is waiting.
inline constexpr std::chrono::milliseconds kSmtpPollInterval{100};
// Characters of one reply that are kept.
inline constexpr std::size_t kSmtpReplyBufferSize = 999;
// Characters of the local host name that HELO carries.
inline constexpr std::size_t kSmtpHostNameMax = 99;
// What HELO carries when neither a full host name nor the local address can be had.
inline constexpr char kSmtpFallbackHeloName[] = "localhost";

// The code stored for a reply that doesn't begin with a number.
inline constexpr int kSmtpNoReplyCode = -1;

// What the user asked for beyond the plain dialogue.
struct SmtpSecurity {
    bool implicitTls = false;        // TLS from the first byte (port 465)
    bool requireEncryption = false;  // refuse to send without TLS
    std::string userName;            // log in when not empty
    std::string password;
    // The name EHLO and HELO carry; the host's full name or the address of
    // the local end when empty.
    std::string heloName;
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

    // Connection, greeting (220), EHLO (HELO after a 500 or 502), STARTTLS
    // when offered and the login. A refused greeting or hello ends with QUIT
    // and a closed socket.
    bool Connect(const std::string& server, std::uint16_t port);
    // MAIL FROM, RCPT TO for each recipient, DATA, header, body, final dot.
    // A message larger than the server's SIZE is refused before MAIL FROM.
    // The first failure returns false; the conversation stays open when the
    // server answered, and ends when it fell silent, closed or said 421.
    bool Send(const CMailMessage& message);
    // QUIT (true when 221 came back) and close; false without a conversation.
    bool Disconnect();

    // The text of the last failed wait (empty until a wait fails).
    const std::string& GetLastReply() const { return lastReply_; }
    // The client's own account of a failure that isn't just a reply text
    // (name, refusal, time-out, closed connection, encryption, login,
    // cancel); empty otherwise.
    const std::string& GetFailure() const { return failure_; }
    int GetLastReplyCode() const { return lastReplyCode_; }
    bool IsOpen() const { return open_; }
    bool IsEncrypted() const { return socket_->IsEncrypted(); }
    std::string TlsProtocol() const { return socket_->TlsProtocol(); }
    // The message went out whole, but its end got no answer: it may have
    // been delivered.
    bool MayHaveDelivered() const { return mayHaveDelivered_; }
    // What the server offered after the (last) EHLO.
    const SmtpExtensions& Offered() const { return offered_; }
    // The name the hello carried, and the server's greeting.
    const std::string& HeloName() const { return heloName_; }
    const std::string& Greeting() const { return greeting_; }

    void SetLimits(const SmtpLimits& limits);
    // Every limit `timeout` (tests).
    void SetReplyTimeout(std::chrono::milliseconds timeout) {
        SetLimits(SmtpLimits::Uniform(timeout));
    }
    void SetSecurity(SmtpSecurity security) { security_ = std::move(security); }
    // Set by another thread to end the send; every wait looks at it.
    void SetCancelFlag(const std::atomic<bool>* cancel);
    // Told each step of an encrypted or logged-in conversation, for the status box.
    void SetProgress(std::function<void(const std::string& step)> progress) {
        progress_ = std::move(progress);
    }
    // Told once a second while a reply takes longer than a second: what is
    // awaited and for how long ("Waiting for ... 14 s").
    void SetWaiting(std::function<void(const std::string& line)> waiting) {
        waiting_ = std::move(waiting);
    }

    // Waits for one reply (up to its last line), at most the limit for
    // `wait`, and compares its code with `expectedCode`.
    bool ReadReply(int expectedCode, SmtpWait wait = SmtpWait::Other);

  private:
    bool Write(std::string_view text);
    bool WriteAndRead(std::string_view text, int expectedCode, SmtpWait wait = SmtpWait::Other);
    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }
    bool Fail(std::string failure);
    // Fails with `format` filled with the last reply, unless the wait has
    // already said why.
    bool Refused(const char* format);
    // Ends a connection that can carry nothing more (silent, closed, 421).
    void Abandon();
    bool ConnectFailed();
    std::chrono::milliseconds LimitFor(SmtpWait wait) const;
    bool StartTls();
    bool ExtendedHello(SmtpExtensions& offered);
    bool Encrypt(SmtpExtensions& offered);
    bool LogIn(const SmtpExtensions& offered);
    bool CramMd5();
    void Progress(const std::string& step);

    std::unique_ptr<CMailSocket> socket_;
    MailClock& clock_;
    bool open_ = false;
    std::string lastReply_;
    std::string failure_;
    std::string lastComplete_;  // the last reply that arrived whole
    std::string pending_;       // bytes after the last reply, the next one's start
    SmtpLimits limits_;
    SmtpExtensions offered_;
    std::string heloName_;
    std::string greeting_;
    bool mayHaveDelivered_ = false;
    int lastReplyCode_ = kSmtpNoReplyCode;
    SmtpSecurity security_;
    std::string server_;
    const std::atomic<bool>* cancel_ = nullptr;
    std::function<void(const std::string&)> progress_;
    std::function<void(const std::string&)> waiting_;
};

// A mailbox or display name that could end a command line or the address in
// angle brackets (and so add an SMTP command or a header) is refused.
bool IsSafeMailName(std::string_view name);
bool IsSafeMailAddress(std::string_view address);

// The host's fully qualified name (holding a "."), empty when it has none.
std::string LocalFullHostName();
// What the hello carries: `override` when set, else the full host name, else
// the address literal, else the fallback word; at most kSmtpHostNameMax
// characters, never with a line break.
std::string ChooseHeloName(const std::string& override, const std::string& fullName,
                           const std::string& addressLiteral);
// The hello name over a socket whose local end is unknown.
std::string LocalHostNameForHelo();

// Where the reply that `received` begins ends: the index after the line
// break of its last line (a line whose fourth character isn't "-"), or
// npos while that line hasn't arrived.
std::size_t SmtpReplyEnd(std::string_view received);

}  // namespace vellox
