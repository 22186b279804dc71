#include "mail/SmtpClient.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellox {

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// The decimal number that begins the reply, read from its first three characters.
int ReplyCode(std::string_view reply) {
    int code = kSmtpNoReplyCode;
    for (std::size_t i = 0; i < reply.size() && i < 3; ++i) {
        char c = reply[i];
        if (c < '0' || c > '9') break;
        code = (code == kSmtpNoReplyCode ? 0 : code * 10) + (c - '0');
    }
    return code;
}

bool IsSafeMessage(const CMailMessage& message) {
    if (!IsSafeMailName(message.sender.name) || !IsSafeMailAddress(message.sender.address) ||
        HasLineBreak(message.subject)) {
        return false;
    }
    for (std::size_t i = 0; i < message.GetRecipientCount(); ++i) {
        const CMailAddress& recipient = message.GetRecipient(i);
        if (!IsSafeMailName(recipient.name) || !IsSafeMailAddress(recipient.address)) return false;
    }
    return true;
}

}  // namespace

bool IsSafeMailName(std::string_view name) { return !HasLineBreak(name); }

bool IsSafeMailAddress(std::string_view address) {
    return address.find_first_of("\r\n<>") == address.npos;
}

std::string LocalHostNameForHelo() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return kSmtpFallbackHeloName;
    }
    std::string text(name, ::strnlen(name, kSmtpHostNameMax));
    // A host name is the system's own, but one with a line break would end HELO early.
    if (HasLineBreak(text)) return kSmtpFallbackHeloName;
    return text;
}

CSmtpClient::CSmtpClient(std::unique_ptr<CMailSocket> socket, MailClock& clock)
    : socket_(socket ? std::move(socket) : std::make_unique<CMailSocket>()), clock_(clock) {}

CSmtpClient::~CSmtpClient() {
    if (open_) Disconnect();
    socket_->Close();
}

bool CSmtpClient::Connect(const std::string& server, std::uint16_t port) {
    if (!socket_->Create()) return false;
    if (!socket_->Connect(server.c_str(), port)) {
        socket_->Close();
        return false;
    }
    open_ = true;
    if (!ReadReply(220) || !WriteAndRead("HELO " + LocalHostNameForHelo() + "\r\n", 250)) {
        // The caller shows why the server refused, not how QUIT went.
        std::string offending = lastReply_;
        Disconnect();
        lastReply_ = std::move(offending);
        return false;
    }
    return true;
}

bool CSmtpClient::Send(const CMailMessage& message) {
    // Nothing that could add a command or a header line goes out.
    if (!IsSafeMessage(message)) return false;
    if (!WriteAndRead("MAIL FROM:<" + message.sender.address + ">\r\n", 250)) return false;
    for (std::size_t i = 0; i < message.GetRecipientCount(); ++i) {
        if (!WriteAndRead("RCPT TO:<" + message.GetRecipient(i).address + ">\r\n", 250)) {
            return false;
        }
    }
    if (!WriteAndRead("DATA\r\n", 354)) return false;
    if (!Write(message.BuildHeader()) || !Write(message.GetBody())) return false;
    return WriteAndRead("\r\n.\r\n", 250);
}

bool CSmtpClient::Disconnect() {
    bool answered = false;
    if (open_) {
        Write("QUIT\r\n");  // a failed write shows in the wait
        answered = ReadReply(221);
        open_ = false;
    }
    socket_->Close();
    return answered;
}

bool CSmtpClient::Write(std::string_view text) { return socket_->Send(text.data(), text.size()); }

bool CSmtpClient::WriteAndRead(std::string_view text, int expectedCode) {
    return Write(text) && ReadReply(expectedCode);
}

bool CSmtpClient::ReadReply(int expectedCode) {
    char buffer[kSmtpReplyBufferSize];
    std::size_t length = 0;
    MailClock::TimePoint lastActivity = clock_.Now();
    auto fail = [&]() {
        lastReply_.assign(buffer, length);
        return false;
    };
    for (;;) {
        if (clock_.Now() - lastActivity > replyTimeout_) return fail();
        bool readable = false;
        if (!socket_->IsReadable(readable)) return fail();
        if (!readable) {
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        int got = 0;
        if (length < sizeof buffer) got = socket_->Receive(buffer + length, sizeof buffer - length);
        if (got < 0) return fail();
        if (got == 0) {
            // The server has closed, or the buffer is full: only the time-out
            // ends this wait, and the sleep keeps it from spinning.
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        lastActivity = clock_.Now();
        std::size_t before = length;
        length += std::min<std::size_t>(static_cast<std::size_t>(got), sizeof buffer - length);
        // A line break may straddle two reads.
        std::size_t from = before > 0 ? before - 1 : 0;
        if (::memmem(buffer + from, length - from, "\r\n", 2) != nullptr) break;
    }
    std::string reply(buffer, length - 2);
    lastReplyCode_ = ReplyCode(reply);
    if (lastReplyCode_ == expectedCode) return true;
    lastReply_ = std::move(reply);
    return false;
}

}  // namespace vellox
