#include "mail/SmtpClient.h"

#include <netdb.h>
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

const char* WaitName(SmtpWait wait) {
    switch (wait) {
        case SmtpWait::Greeting:
            return mailtext::kWaitGreeting;
        case SmtpWait::Hello:
            return mailtext::kWaitHello;
        case SmtpWait::Sender:
            return mailtext::kWaitSender;
        case SmtpWait::Recipient:
            return mailtext::kWaitRecipient;
        case SmtpWait::DataStart:
            return mailtext::kWaitDataStart;
        case SmtpWait::DataEnd:
            return mailtext::kWaitDataEnd;
        case SmtpWait::Other:
            break;
    }
    return mailtext::kWaitOther;
}

std::string Seconds(std::chrono::milliseconds duration) {
    // Limits under a second (tests) still read as a number the user can follow.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds > 0 || duration.count() == 0) return std::to_string(seconds);
    return "0." + std::to_string(duration.count() / 100 % 10);
}

}  // namespace

bool IsSafeMailName(std::string_view name) { return !HasLineBreak(name); }

// The address is put between "<" and ">" in MAIL FROM and RCPT TO, so a bracket would end it
// early, and a line break would start a new command. An empty address passes.
bool IsSafeMailAddress(std::string_view address) {
    return address.find_first_of("\r\n<>") == address.npos;
}

std::string LocalFullHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
    std::string host(name, ::strnlen(name, sizeof name));
    if (host.find('.') != host.npos) return host;
    // The resolver's canonical name (/etc/hosts, DNS) may carry the domain.
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
    std::string canonical = found->ai_canonname != nullptr ? found->ai_canonname : "";
    ::freeaddrinfo(found);
    return canonical.find('.') != canonical.npos ? canonical : std::string();
}

std::string ChooseHeloName(const std::string& override, const std::string& fullName,
                           const std::string& addressLiteral) {
    for (const std::string* candidate : {&override, &fullName, &addressLiteral}) {
        // A name with a line break or a blank would end the command early.
        if (candidate->empty() || candidate->find_first_of("\r\n \t") != candidate->npos) {
            continue;
        }
        return candidate->substr(0, kSmtpHostNameMax);
    }
    return kSmtpFallbackHeloName;
}

std::string LocalHostNameForHelo() { return ChooseHeloName("", LocalFullHostName(), ""); }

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
    socket_->SetLimits({limits_.write, cancel_});
}

CSmtpClient::~CSmtpClient() {
    if (open_) Disconnect();
    socket_->Close();
}

void CSmtpClient::SetLimits(const SmtpLimits& limits) {
    limits_ = limits;
    socket_->SetLimits({limits_.write, cancel_});
}

void CSmtpClient::SetCancelFlag(const std::atomic<bool>* cancel) {
    cancel_ = cancel;
    socket_->SetLimits({limits_.write, cancel_});
}

std::chrono::milliseconds CSmtpClient::LimitFor(SmtpWait wait) const {
    switch (wait) {
        case SmtpWait::Greeting:
            return limits_.greeting;
        case SmtpWait::Sender:
        case SmtpWait::Recipient:
            return limits_.mailAndRcpt;
        case SmtpWait::DataStart:
            return limits_.dataStart;
        case SmtpWait::DataEnd:
            return limits_.dataEnd;
        case SmtpWait::Hello:
        case SmtpWait::Other:
            break;
    }
    return limits_.other;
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

bool CSmtpClient::Refused(const char* format) {
    if (!failure_.empty()) return false;
    return Fail(FillText(format, {lastReply_}));
}

void CSmtpClient::Abandon() {
    open_ = false;
    socket_->Close();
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
    using namespace mailtext;
    server_ = server;
    pending_.clear();
    failure_.clear();
    offered_ = {};
    mayHaveDelivered_ = false;
    if (!socket_->Create()) return Fail(FillText(kFailureNoSocket, {server}));
    socket_->SetLimits({limits_.connect, cancel_});
    const bool connected = socket_->Connect(server.c_str(), port);
    socket_->SetLimits({limits_.write, cancel_});
    if (!connected) {
        socket_->Close();
        switch (socket_->LastConnectError()) {
            case MailConnectError::TimedOut:
                return Fail(FillText(kFailureConnectTimeout, {server, Seconds(limits_.connect)}));
            case MailConnectError::Cancelled:
                return Fail(kStatusCancelled);
            case MailConnectError::NotResolved:
                return Fail(FillText(kFailureNameNotFound, {server}));
            case MailConnectError::Refused:
                return Fail(FillText(kFailureRefused, {server}));
            case MailConnectError::None:
                break;
        }
        return false;
    }
    open_ = true;
    heloName_ =
        ChooseHeloName(security_.heloName, LocalFullHostName(), socket_->LocalAddressLiteral());
    if (security_.implicitTls && !StartTls()) return false;
    greeting_.clear();
    if (!ReadReply(220, SmtpWait::Greeting)) return ConnectFailed();
    greeting_ = lastComplete_;
    if (!ExtendedHello(offered_) || !Encrypt(offered_) || !LogIn(offered_)) return ConnectFailed();
    return true;
}

bool CSmtpClient::ExtendedHello(SmtpExtensions& offered) {
    if (WriteAndRead("EHLO " + heloName_ + "\r\n", 250, SmtpWait::Hello)) {
        offered = ParseEhloReply(lastComplete_);
        return true;
    }
    if (!open_) return false;
    const bool needsExtensions = security_.requireEncryption || !security_.userName.empty();
    // A server that doesn't know EHLO ("500 unknown command", "502 not
    // implemented") still gets the plain hello.
    const bool unknown = lastReplyCode_ == 500 || lastReplyCode_ == 502;
    if (needsExtensions || socket_->IsEncrypted() || !unknown) {
        return Refused(mailtext::kFailureEhloRefused);
    }
    offered = {};
    return WriteAndRead("HELO " + heloName_ + "\r\n", 250, SmtpWait::Hello);
}

bool CSmtpClient::StartTls() {
    Progress(mailtext::kStatusStartingTls);
    // Whatever the server said before TLS stands can't be trusted afterwards.
    pending_.clear();
    std::string reason;
    if (!socket_->StartTls(server_, security_.trustFile, reason)) {
        // The server now expects TLS: nothing more goes over this connection.
        Abandon();
        return Fail(FillText(mailtext::kFailureTls, {reason}));
    }
    Progress(FillText(mailtext::kStatusEncrypted, {socket_->TlsProtocol()}));
    return true;
}

bool CSmtpClient::Encrypt(SmtpExtensions& offered) {
    if (socket_->IsEncrypted()) return true;
    if (!offered.startTls) {
        if (!security_.userName.empty()) return Fail(mailtext::kFailureLoginNeedsTls);
        if (security_.requireEncryption) return Fail(mailtext::kFailureNoStartTls);
        return true;
    }
    // Offered encryption is always taken; when it fails the send stops
    // rather than going on in clear text.
    if (!WriteAndRead("STARTTLS\r\n", 220)) return Refused(mailtext::kFailureStartTlsRefused);
    if (!StartTls()) return false;
    // What the server offers is asked again under encryption.
    offered = {};
    if (!WriteAndRead("EHLO " + heloName_ + "\r\n", 250, SmtpWait::Hello)) {
        return Refused(mailtext::kFailureEhloRefused);
    }
    offered = ParseEhloReply(lastComplete_);
    return true;
}

bool CSmtpClient::CramMd5() {
    if (!WriteAndRead("AUTH CRAM-MD5\r\n", 334)) return false;
    // The challenge is the text after "334 ".
    const std::string challenge = lastComplete_.size() > 4 ? lastComplete_.substr(4) : "";
    return WriteAndRead(CramMd5Response(security_.userName, security_.password, challenge) + "\r\n",
                        235);
}

bool CSmtpClient::LogIn(const SmtpExtensions& offered) {
    if (security_.userName.empty()) return true;
    if (!socket_->IsEncrypted()) return Fail(mailtext::kFailureLoginNeedsTls);
    Progress(FillText(mailtext::kStatusLoggingIn, {security_.userName}));
    bool accepted;
    if (offered.authPlain) {
        accepted = WriteAndRead(
            "AUTH PLAIN " + AuthPlainResponse(security_.userName, security_.password) + "\r\n",
            235);
    } else if (offered.authLogin) {
        accepted = WriteAndRead("AUTH LOGIN\r\n", 334) &&
                   WriteAndRead(Base64(security_.userName) + "\r\n", 334) &&
                   WriteAndRead(Base64(security_.password) + "\r\n", 235);
    } else if (offered.authCramMd5) {
        accepted = CramMd5();
    } else {
        return Fail(FillText(mailtext::kFailureNoLoginMethod,
                             {offered.authOffered.empty() ? std::string(mailtext::kNoLoginOffered)
                                                          : offered.authOffered}));
    }
    if (!accepted) return Refused(mailtext::kFailureLoginRefused);
    return true;
}

bool CSmtpClient::Send(const CMailMessage& message) {
    // Nothing that could add a command or a header line goes out.
    if (!IsSafeMessage(message)) return false;
    const std::string header = message.BuildHeader();
    const std::size_t size = header.size() + message.GetBody().size() + 5;
    if (offered_.sizeLimit > 0 && size > offered_.sizeLimit) {
        return Fail(FillText(mailtext::kFailureTooLarge,
                             {std::to_string(size), std::to_string(offered_.sizeLimit)}));
    }
    // An 8bit body is announced, as 8BITMIME asks.
    const char* bodyParameter =
        message.BodyEncoding() == MailBodyEncoding::EightBit ? " BODY=8BITMIME" : "";
    if (!WriteAndRead("MAIL FROM:<" + message.sender.address + ">" + bodyParameter + "\r\n", 250,
                      SmtpWait::Sender)) {
        return false;
    }
    for (std::size_t i = 0; i < message.GetRecipientCount(); ++i) {
        if (!WriteAndRead("RCPT TO:<" + message.GetRecipient(i).address + ">\r\n", 250,
                          SmtpWait::Recipient)) {
            return false;
        }
    }
    if (!WriteAndRead("DATA\r\n", 354, SmtpWait::DataStart)) return false;
    if (!Write(header) || !Write(message.GetBody()) || !Write("\r\n.\r\n")) return false;
    if (ReadReply(250, SmtpWait::DataEnd)) return true;
    // Without an answer the server may well have taken the mail.
    mayHaveDelivered_ = lastReplyCode_ == kSmtpNoReplyCode || !failure_.empty();
    return false;
}

bool CSmtpClient::Disconnect() {
    bool answered = false;
    if (open_) {
        // Said after a cancel too, when the socket takes it at once; a failed
        // write shows in the wait.
        socket_->Send("QUIT\r\n", 6);
        // After a cancel QUIT is not waited for; how QUIT went doesn't
        // change why the send failed.
        const std::string failure = failure_;
        answered = !Cancelled() && ReadReply(221);
        failure_ = failure;
        open_ = false;
    }
    socket_->Close();
    return answered;
}

bool CSmtpClient::Write(std::string_view text) {
    if (Cancelled()) return Fail(mailtext::kStatusCancelled);
    if (socket_->Send(text.data(), text.size())) return true;
    Abandon();
    return Fail(FillText(mailtext::kFailureConnectionLost, {mailtext::kWaitOther}));
}

bool CSmtpClient::WriteAndRead(std::string_view text, int expectedCode, SmtpWait wait) {
    return Write(text) && ReadReply(expectedCode, wait);
}

bool CSmtpClient::ReadReply(int expectedCode, SmtpWait wait) {
    using namespace mailtext;
    std::string received = std::move(pending_);
    pending_.clear();
    lastReplyCode_ = kSmtpNoReplyCode;
    const MailClock::TimePoint started = clock_.Now();
    const std::chrono::milliseconds limit = LimitFor(wait);
    long long secondsShown = 0;
    // No reply came: the connection is of no further use, and no QUIT is waited for.
    auto fail = [&](std::string why) {
        lastReply_ = received;
        // A cancel still says goodbye when the socket takes it at once.
        if (Cancelled() && open_) socket_->Send("QUIT\r\n", 6);
        Abandon();
        failure_ = Cancelled() ? std::string(kStatusCancelled) : std::move(why);
        return false;
    };
    char buffer[kSmtpReplyBufferSize];
    std::size_t end;
    while ((end = SmtpReplyEnd(received)) == received.npos) {
        if (Cancelled()) return fail(kStatusCancelled);
        const MailClock::TimePoint now = clock_.Now();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
        if (waited > limit)
            return fail(FillText(kFailureNoAnswer, {Seconds(limit), WaitName(wait)}));
        const long long seconds = waited.count() / 1000;
        if (waiting_ && seconds > secondsShown) {
            secondsShown = seconds;
            waiting_(FillText(kStatusWaiting, {WaitName(wait), std::to_string(seconds)}));
        }
        bool readable = false;
        if (!socket_->IsReadable(readable)) {
            return fail(FillText(kFailureConnectionLost, {WaitName(wait)}));
        }
        if (!readable) {
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        int got = 0;
        const std::size_t room = kSmtpReplyBufferSize - received.size();
        if (room > 0) got = socket_->Receive(buffer, room);
        if (got < 0) return fail(FillText(kFailureConnectionLost, {WaitName(wait)}));
        if (got == 0) {
            if (socket_->PeerClosed()) {
                return fail(FillText(kFailureServerClosed, {WaitName(wait)}));
            }
            // Nothing is decrypted yet, or the buffer is full: only a limit
            // ends this wait, and the sleep keeps it from spinning.
            clock_.Sleep(kSmtpPollInterval);
            continue;
        }
        received.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), room));
    }
    pending_ = received.substr(end);
    std::string reply = received.substr(0, end - 2);
    lastReplyCode_ = ReplyCode(reply);
    lastComplete_ = reply;
    // 421: the server is closing the connection; nothing more is said on it.
    if (lastReplyCode_ == 421 && expectedCode != 421) Abandon();
    if (lastReplyCode_ == expectedCode) return true;
    lastReply_ = std::move(reply);
    return false;
}

}  // namespace vellox
