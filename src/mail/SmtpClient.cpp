/*
 * Runs an SMTP conversation over one socket in lock step: a command is written, then its reply is
 * collected and the code compared with the one expected. Connect has to succeed before Send, and
 * Disconnect or the destructor ends the conversation; open_ tells whether a QUIT is still owed.
 * Bytes that arrive behind a reply wait in pending_ for the next read. The last whole reply stays
 * in lastComplete_, from which the greeting and the EHLO offers are read, while a failed read
 * leaves its text in lastReply_.
 */
#include "mail/SmtpClient.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "mail/EditBoxText.h"
#include "mail/MailTexts.h"

namespace vellox {

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// The decimal number that begins the reply, read from its first three characters.
int ReplyCode(std::string_view reply) {
    // Stops at the first character that is no digit: "250-x" gives 250, "25" gives 25 and "abc"
    // leaves kSmtpNoReplyCode. The marker is replaced by 0 at the first digit so that it doesn't
    // enter the sum.
    int code = kSmtpNoReplyCode;
    for (std::size_t i = 0; i < reply.size() && i < 3; ++i) {
        char c = reply[i];
        if (c < '0' || c > '9') break;
        code = (code == kSmtpNoReplyCode ? 0 : code * 10) + (c - '0');
    }
    return code;
}

// Checks the texts that end up in commands and header lines; the body isn't looked at here.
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

// The address is put between "<" and ">" in MAIL FROM and RCPT TO, so a bracket would end it
// early, and a line break would start a new command. An empty address passes.
bool IsSafeMailAddress(std::string_view address) {
    return address.find_first_of("\r\n<>") == address.npos;
}

std::string LocalHostNameForHelo() {
    char name[256] = {};
    // The last byte of the zeroed array is never offered to gethostname, so the text stays
    // terminated even when a long name is cut without a NUL.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return kSmtpFallbackHeloName;
    }
    std::string text(name, ::strnlen(name, kSmtpHostNameMax));
    // A host name is the system's own, but one with a line break would end HELO early.
    if (HasLineBreak(text)) return kSmtpFallbackHeloName;
    return text;
}

// For "250-a\r\n250 b\r\n" the first line has "-" at index 3, the search goes on at 7, and the
// second line ends the reply at 14. A line of fewer than four characters, such as "250", also ends
// it.
std::size_t SmtpReplyEnd(std::string_view received) {
    std::size_t lineStart = 0;
    for (std::size_t br; (br = received.find("\r\n", lineStart)) != received.npos;
         lineStart = br + 2) {
        // "250-..." announces more lines; any other line ends the reply.
        if (!(br - lineStart >= 4 && received[lineStart + 3] == '-')) return br + 2;
    }
    return received.npos;
}

CSmtpClient::CSmtpClient(std::unique_ptr<CMailSocket> socket, MailClock& clock)
    : socket_(socket ? std::move(socket) : std::make_unique<CMailSocket>()), clock_(clock) {
    // The socket keeps its own copy of the limits, so each setter that changes the time-out or the
    // cancel flag has to hand them over again.
    socket_->SetLimits({replyTimeout_, cancel_});
}

CSmtpClient::~CSmtpClient() {
    if (open_) Disconnect();
    socket_->Close();
}

void CSmtpClient::SetReplyTimeout(std::chrono::milliseconds timeout) {
    replyTimeout_ = timeout;
    socket_->SetLimits({replyTimeout_, cancel_});
}

void CSmtpClient::SetCancelFlag(const std::atomic<bool>* cancel) {
    cancel_ = cancel;
    socket_->SetLimits({replyTimeout_, cancel_});
}

void CSmtpClient::Progress(const std::string& step) {
    if (progress_) progress_(step);
}

bool CSmtpClient::Fail(std::string failure) {
    // A cancel makes whatever step is running fail, so it takes precedence over that step's own
    // explanation.
    failure_ = Cancelled() ? std::string(mailtext::kStatusCancelled) : std::move(failure);
    return false;
}

bool CSmtpClient::ConnectFailed() {
    // The caller shows why the server refused, not how QUIT went.
    std::string offending = lastReply_;
    // Disconnect may read a reply to QUIT and overwrite lastReply_, hence the copy taken before
    // and put back after. If a failed TLS start has already cleared open_, no QUIT is sent.
    Disconnect();
    lastReply_ = std::move(offending);
    if (Cancelled()) failure_ = mailtext::kStatusCancelled;
    return false;
}

bool CSmtpClient::Connect(const std::string& server, std::uint16_t port) {
    server_ = server;
    pending_.clear();
    failure_.clear();
    if (!socket_->Create()) return false;
    if (!socket_->Connect(server.c_str(), port)) {
        socket_->Close();
        switch (socket_->LastConnectError()) {
            case MailConnectError::TimedOut:
                return Fail(FillText(mailtext::kFailureConnectTimeout, {server}));
            case MailConnectError::Cancelled:
                return Fail(mailtext::kStatusCancelled);
            default:
                // Other connection errors leave failure_ empty, as cleared above.
                return false;
        }
    }
    open_ = true;
    // With implicit TLS the server sends its greeting only inside the encrypted channel, so the
    // handshake has to come before the first read. A failure has already closed the socket, so
    // ConnectFailed isn't needed.
    if (security_.implicitTls && !StartTls()) return false;
    if (!ReadReply(220)) return ConnectFailed();

    // lastComplete_ holds the greeting at this point; the next command's reply replaces it.
    const bool extended = security_.implicitTls || security_.requireEncryption ||
                          !security_.userName.empty() || GreetingAnnouncesEsmtp(lastComplete_);
    if (!extended) {
        // The plain dialogue, byte for byte.
        if (!WriteAndRead("HELO " + LocalHostNameForHelo() + "\r\n", 250)) return ConnectFailed();
        return true;
    }
    SmtpExtensions offered;
    // The order matters: Encrypt acts on the offers from EHLO and refreshes them under TLS, and
    // LogIn picks its method from the refreshed ones.
    if (!ExtendedHello(offered) || !Encrypt(offered) || !LogIn(offered)) return ConnectFailed();
    return true;
}

bool CSmtpClient::ExtendedHello(SmtpExtensions& offered) {
    if (WriteAndRead("EHLO " + LocalHostNameForHelo() + "\r\n", 250)) {
        offered = ParseEhloReply(lastComplete_);
        return true;
    }
    const bool needsExtensions = security_.requireEncryption || !security_.userName.empty();
    // An old server that only announced itself as extended still gets HELO.
    if (needsExtensions || socket_->IsEncrypted() || lastReplyCode_ < 500 || lastReplyCode_ > 599) {
        return Fail(FillText(mailtext::kFailureEhloRefused, {lastReply_}));
    }
    // With nothing offered, and no login or encryption asked for, Encrypt and LogIn both pass
    // without sending anything.
    offered = {};
    return WriteAndRead("HELO " + LocalHostNameForHelo() + "\r\n", 250);
}

bool CSmtpClient::StartTls() {
    Progress(mailtext::kStatusStartingTls);
    // Whatever the server said before TLS stands can't be trusted afterwards.
    pending_.clear();
    std::string reason;
    if (!socket_->StartTls(server_, security_.trustFile, reason)) {
        // The server now expects TLS: nothing more goes over this connection.
        open_ = false;
        socket_->Close();
        return Fail(FillText(mailtext::kFailureTls, {reason}));
    }
    Progress(FillText(mailtext::kStatusEncrypted, {socket_->TlsProtocol()}));
    return true;
}

bool CSmtpClient::Encrypt(SmtpExtensions& offered) {
    // Already the case with implicit TLS, where STARTTLS has no place.
    if (socket_->IsEncrypted()) return true;
    if (!offered.startTls) {
        if (!security_.userName.empty()) return Fail(mailtext::kFailureLoginNeedsTls);
        if (security_.requireEncryption) return Fail(mailtext::kFailureNoStartTls);
        return true;
    }
    // An offer is taken up even when encryption wasn't required, and from then on a refusal fails
    // the connection instead of falling back to plaintext.
    if (!WriteAndRead("STARTTLS\r\n", 220)) {
        return Fail(FillText(mailtext::kFailureStartTlsRefused, {lastReply_}));
    }
    if (!StartTls()) return false;
    // What the server offers is asked again under encryption.
    offered = {};
    if (!WriteAndRead("EHLO " + LocalHostNameForHelo() + "\r\n", 250)) {
        return Fail(FillText(mailtext::kFailureEhloRefused, {lastReply_}));
    }
    offered = ParseEhloReply(lastComplete_);
    return true;
}

bool CSmtpClient::LogIn(const SmtpExtensions& offered) {
    if (security_.userName.empty()) return true;
    // Encrypt already refuses a login without TLS; this check keeps the password off a plain
    // connection even if the call order changes.
    if (!socket_->IsEncrypted()) return Fail(mailtext::kFailureLoginNeedsTls);
    Progress(FillText(mailtext::kStatusLoggingIn, {security_.userName}));
    bool accepted;
    // PLAIN is preferred because it needs one exchange, against three for LOGIN. Base64 adds no
    // line breaks, so the credentials can't split the command.
    if (offered.authPlain) {
        accepted = WriteAndRead(
            "AUTH PLAIN " + AuthPlainResponse(security_.userName, security_.password) + "\r\n",
            235);
    } else if (offered.authLogin) {
        accepted = WriteAndRead("AUTH LOGIN\r\n", 334) &&
                   WriteAndRead(Base64(security_.userName) + "\r\n", 334) &&
                   WriteAndRead(Base64(security_.password) + "\r\n", 235);
    } else {
        return Fail(mailtext::kFailureNoLoginMethod);
    }
    if (!accepted) return Fail(FillText(mailtext::kFailureLoginRefused, {lastReply_}));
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
    // The server is silent while it takes in the data, so header and body are written without a
    // read; the one reply comes after the final dot.
    if (!Write(message.BuildHeader()) || !Write(message.GetBody())) return false;
    // The leading line break puts the dot on a line of its own even when the body doesn't end with
    // one.
    return WriteAndRead("\r\n.\r\n", 250);
}

bool CSmtpClient::Disconnect() {
    bool answered = false;
    if (open_) {
        // Said after a cancel too, when the socket takes it at once; a failed
        // write shows in the wait.
        socket_->Send("QUIT\r\n", 6);
        // After a cancel QUIT is not waited for.
        answered = !Cancelled() && ReadReply(221);
        open_ = false;
    }
    socket_->Close();
    return answered;
}

bool CSmtpClient::Write(std::string_view text) {
    if (Cancelled()) return Fail(mailtext::kStatusCancelled);
    return socket_->Send(text.data(), text.size());
}

bool CSmtpClient::WriteAndRead(std::string_view text, int expectedCode) {
    return Write(text) && ReadReply(expectedCode);
}

bool CSmtpClient::ReadReply(int expectedCode) {
    // A reply that arrived whole along with the previous one is served from here without touching
    // the socket.
    std::string received = std::move(pending_);
    pending_.clear();
    const MailClock::TimePoint started = clock_.Now();
    MailClock::TimePoint lastActivity = started;
    auto fail = [&]() {
        // The partial text is kept for the caller, while lastReplyCode_ and lastComplete_ still
        // describe the last whole reply.
        lastReply_ = received;
        if (Cancelled()) failure_ = mailtext::kStatusCancelled;
        return false;
    };
    char buffer[kSmtpReplyBufferSize];
    std::size_t end;
    while ((end = SmtpReplyEnd(received)) == received.npos) {
        if (Cancelled()) return fail();
        const MailClock::TimePoint now = clock_.Now();
        // Each arrival resets the silence limit but not the total. With the defaults, a server
        // sending one byte every 9 s never reaches 10 s of silence, yet is given up after 60 s.
        if (now - lastActivity > replyTimeout_ || now - started > replyTotalLimit_) return fail();
        bool readable = false;
        if (!socket_->IsReadable(readable)) return fail();
        if (!readable) {
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        int got = 0;
        // Can't wrap below zero, since received never grows past kSmtpReplyBufferSize. A reply
        // that fills it without its last line runs into the silence limit.
        const std::size_t room = kSmtpReplyBufferSize - received.size();
        if (room > 0) got = socket_->Receive(buffer, room);
        if (got < 0) return fail();
        if (got == 0) {
            // The server has closed, nothing is decrypted yet, or the buffer
            // is full: only a limit ends this wait, and the sleep keeps it
            // from spinning.
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        lastActivity = clock_.Now();
        received.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), room));
    }
    // "250 ok\r\n220 x" has its end at 8: "220 x" waits for the next call and the reply is "250
    // ok", without its line break.
    pending_ = received.substr(end);
    std::string reply = received.substr(0, end - 2);
    lastReplyCode_ = ReplyCode(reply);
    // Stored whatever the code, whereas lastReply_ changes only on a mismatch or a failed wait.
    lastComplete_ = reply;
    if (lastReplyCode_ == expectedCode) return true;
    lastReply_ = std::move(reply);
    return false;
}

}  // namespace vellox
