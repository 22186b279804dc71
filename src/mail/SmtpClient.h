#pragma once
// A small blocking SMTP client: one connection, greeting, HELO, one message,
// QUIT. Plain SMTP without extensions or authentication. Every wait blocks
// the caller until the server answers or has been silent for the reply
// time-out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mail/MailClock.h"
#include "mail/MailMessage.h"
#include "mail/MailSocket.h"

namespace vellox {

inline constexpr std::uint16_t kSmtpPort = 25;
// Silence after which a reply wait fails.
inline constexpr std::chrono::milliseconds kSmtpReplyTimeout{10000};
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

    // Connection, greeting (220) and HELO (250). A failed greeting or HELO
    // ends with QUIT and a closed socket.
    bool Connect(const std::string& server, std::uint16_t port);
    // MAIL FROM, RCPT TO for each recipient, DATA, header, body, final dot.
    // The first failure returns false and leaves the conversation open.
    bool Send(const CMailMessage& message);
    // QUIT (true when 221 came back) and close; false without a conversation.
    bool Disconnect();

    // The text of the last failed wait (empty until a wait fails).
    const std::string& GetLastReply() const { return lastReply_; }
    int GetLastReplyCode() const { return lastReplyCode_; }
    bool IsOpen() const { return open_; }

    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }

    // Waits for one reply and compares its code with `expectedCode`.
    bool ReadReply(int expectedCode);

  private:
    bool Write(std::string_view text);
    bool WriteAndRead(std::string_view text, int expectedCode);

    std::unique_ptr<CMailSocket> socket_;
    MailClock& clock_;
    bool open_ = false;
    std::string lastReply_;
    std::chrono::milliseconds replyTimeout_ = kSmtpReplyTimeout;
    int lastReplyCode_ = kSmtpNoReplyCode;
};

// A mailbox or display name that could end a command line or the address in
// angle brackets (and so add an SMTP command or a header) is refused.
bool IsSafeMailName(std::string_view name);
bool IsSafeMailAddress(std::string_view address);

// The local host name for HELO (at most kSmtpHostNameMax characters).
std::string LocalHostNameForHelo();

}  // namespace vellox
