/*
 * Runs the mail dialog's logic from opening to the end of a send. Open composes the report and
 * fills the fields; PrepareSend takes the fields back from the caller, checks them, writes the
 * settings and fills a job; RunMailSend talks to the server from that job alone; FinishSend
 * records a success. OnSend chains these last three on the calling thread, while a caller with a
 * worker runs them itself, in the same order. FinishSend depends on what the earlier steps left in
 * fields_ and reportEnd_.
 */
#include "mail/MailDialogModel.h"

#include <pwd.h>
#include <unistd.h>

#include <utility>

#include "mail/EditBoxText.h"
#include "mail/MailTexts.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {

namespace {

// Characters as the user sees them: UTF-8 continuation bytes don't count.
std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    // A continuation byte has the bits 10xxxxxx, so the mask leaves 0x80 and the comparison adds
    // 0. The two bytes C3 A9 ("é") add 1 and 0, so they count as one character.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// Reads a Mail entry; an empty one gets `fallback`, which is written back.
std::string ReadOrSeed(const char* entry, const std::string& fallback) {
    std::string value = Profile().GetProfileString(profile::kMail, entry);
    if (!value.empty()) return value;
    Profile().WriteProfileString(profile::kMail, entry, fallback);
    return fallback;
}

}  // namespace

CMailAddress SplitMailAddress(const std::string& text) {
    std::size_t open = text.find('<');
    if (open == text.npos) return {"", text};
    std::string address = text.substr(open + 1);
    if (!address.empty()) address.pop_back();  // the closing ">", or what stands there
    return {text.substr(0, open), address};
}

std::string CurrentLogonName() {
    // sysconf answers -1 when the system names no size, hence the fixed size as a substitute.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A user id without an entry isn't an error for getpwuid_r: it returns 0 and leaves `found`
    // null, so both have to be tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    // pw_name points into `buffer`, which dies with this function, so the name is copied out
    // before it is cut to length.
    return std::string(found->pw_name).substr(0, mailtext::kLogonNameMax);
}

MailSendResult RunMailSend(const MailSendJob& job,
                           const std::function<void(const std::string& line)>& status,
                           const std::atomic<bool>* cancel) {
    using namespace mailtext;
    status(kStatusConnecting);
    CSmtpClient client(job.makeSocket ? job.makeSocket() : nullptr);
    // All of this is set before Connect, because Connect already waits for the server's greeting
    // and HELO reply and has to keep to the limits, the security settings and the cancel flag.
    client.SetReplyTimeout(job.replyTimeout);
    client.SetReplyTotalLimit(job.replyTotalLimit);
    client.SetSecurity(job.security);
    client.SetCancelFlag(cancel);
    client.SetProgress(status);
    // A cancel makes the step in progress fail like any other error, so the flag is looked at
    // first; otherwise the user would read a server failure after ending the send himself. Next
    // comes the client's own failure text, and only without one the general line filled with the
    // server's last reply.
    auto failed = [&](const char* partLine, MailSendResult result) {
        if (cancel != nullptr && cancel->load()) {
            status(kStatusCancelled);
            return MailSendResult::Cancelled;
        }
        status(client.GetFailure().empty() ? FillText(partLine, {client.GetLastReply()})
                                           : client.GetFailure());
        return result;
    };
    if (!client.Connect(job.server.host, job.server.port)) {
        return failed(kStatusConnectFailed, MailSendResult::ConnectFailed);
    }

    CMailMessage message(kMailerText, true, true);
    message.sender = job.from;
    message.AddRecipient(job.to);
    message.subject = kSubject;
    message.SetBody(job.body);
    if (!client.Send(message)) {
        // The client still says QUIT when it goes, after this line shows.
        return failed(kStatusSendFailed, MailSendResult::SendFailed);
    }
    // The flag isn't consulted after a successful Send: a cancel arriving this late still ends as
    // Sent, since the mail is out and its lines must not be reported again.
    client.Disconnect();
    status(kStatusSent);
    return MailSendResult::Sent;
}

// The state and the prompter are held by reference and must outlive the model. secrets_ is
// initialized from options_, not from the parameter, which has been moved from by then; this works
// because the class declares options_ before secrets_.
MailDialogModel::MailDialogModel(MailReportState& state, Prompter& prompter,
                                 MailDialogOptions options)
    : state_(state),
      prompter_(prompter),
      options_(std::move(options)),
      secrets_(options_.secrets ? options_.secrets
                                : std::shared_ptr<MailSecrets>(MakeDesktopMailSecrets())) {}

// Opening only reads state_, so a dialog closed without a send leaves the same log lines for the
// next report.
void MailDialogModel::Open(const std::vector<std::string>& logLines) {
    MailReport report = ComposeMailReport(logLines, state_);
    fields_.body = std::move(report.body);
    // Kept until FinishSend, so that lines logged while the dialog is open stay unsent.
    reportEnd_ = report.reportEnd;

    fields_.server = ReadOrSeed(profile::kMailServer, mailtext::kServerPlaceholder);
    // A name from the options hasn't passed through CurrentLogonName's cut, so the length limit is
    // applied again below.
    std::string logon = options_.logonName ? options_.logonName() : CurrentLogonName();
    fields_.from = ReadOrSeed(profile::kMailFrom, logon.substr(0, mailtext::kLogonNameMax) + " <" +
                                                      mailtext::kSenderPlaceholderAddress + ">");
    // The attacker's provider, when the report names one, wins over the stored recipient.
    fields_.to = report.domainFound ? std::move(report.to)
                                    : ReadOrSeed(profile::kMailTo, mailtext::kRecipientPlaceholder);
    fields_.userName = Profile().GetProfileString(profile::kMail, profile::kMailUserName);
    fields_.requireEncryption =
        Profile().GetProfileInt(profile::kMail, profile::kMailRequireEncryption, 0) != 0;
    // The lookup needs the server and user name filled above. A password that isn't found stays
    // empty, and CheckFields then asks for it at the send.
    if (!fields_.userName.empty()) {
        fields_.password = secrets_->Lookup(fields_.server, fields_.userName).value_or("");
    }
    Status(mailtext::kStatusPressSend);
}

void MailDialogModel::Refuse(const std::string& message) {
    prompter_.Show(message, profile::kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
}

// Stops at the first problem, shows one message for it and returns the field to focus; nothing
// returned means all checks passed. It writes no settings, so a refused send leaves the stored
// entries as they were.
std::optional<MailSendOutcome> MailDialogModel::CheckFields(const MailDialogFields& fields,
                                                            const CMailAddress& from,
                                                            const CMailAddress& to) {
    using namespace mailtext;
    struct Limit {
        const std::string& text;
        std::size_t limit;
        const char* name;
        MailField field;
    } const limits[] = {
        {fields.server, kOneLineFieldLimit, kServerFieldName, MailField::Server},
        {fields.from, kOneLineFieldLimit, kFromFieldName, MailField::From},
        {fields.to, kOneLineFieldLimit, kToFieldName, MailField::To},
        {fields.body, kBodyLimit, kBodyFieldName, MailField::Body},
    };
    for (const Limit& l : limits) {
        // A text of exactly the limit passes. Characters are counted instead of bytes, so accented
        // text gets the same room as plain ASCII.
        if (CharacterCount(l.text) > l.limit) {
            Refuse(FillText(kFieldTooLong, {l.name, std::to_string(l.limit)}));
            return MailSendOutcome{MailSendResult::Refused, l.field};
        }
    }
    // The text the dialog seeds the field with is no server to look up.
    if (fields.server.empty() || fields.server == kServerPlaceholder) {
        Refuse(kServerMissing);
        return MailSendOutcome{MailSendResult::Refused, MailField::Server};
    }
    // Only tests that the text can be parsed; PrepareSend parses it again and relies on this
    // result.
    if (!ParseMailServer(fields.server, options_.port)) {
        Refuse(kServerUnreadable);
        return MailSendOutcome{MailSendResult::Refused, MailField::Server};
    }
    // An empty user name means no login, so a password left in its field is then ignored here.
    if (!fields.userName.empty()) {
        // AUTH PLAIN separates the user name and the password by NUL.
        const bool nul = fields.userName.find('\0') != std::string::npos ||
                         fields.password.find('\0') != std::string::npos;
        if (nul) {
            Refuse(kLoginHasNul);
            return MailSendOutcome{MailSendResult::Refused, MailField::Password};
        }
        if (fields.password.empty()) {
            Refuse(FillText(kPasswordMissing, {fields.userName}));
            return MailSendOutcome{MailSendResult::Refused, MailField::Password};
        }
    }
    // Either address becomes part of a command line and a header line: a line
    // break or an angle bracket of its own could add a command or a header.
    struct Party {
        const CMailAddress& address;
        const char* name;
        MailField field;
    } const parties[] = {{from, kFromFieldName, MailField::From},
                         {to, kToFieldName, MailField::To}};
    for (const Party& p : parties) {
        if (!IsSafeMailName(p.address.name) || !IsSafeMailName(p.address.address)) {
            Refuse(FillText(kFieldHasLineBreak, {p.name}));
            return MailSendOutcome{MailSendResult::Refused, p.field};
        }
        // SplitMailAddress cuts at the first "<" only, so a second one lands in the address: "A
        // <b<c>" leaves "b<c".
        if (!IsSafeMailAddress(p.address.address)) {
            Refuse(FillText(kAddressHasAngleBracket, {p.name}));
            return MailSendOutcome{MailSendResult::Refused, p.field};
        }
    }
    return std::nullopt;
}

// status_ has no lock, so a worker must pass its lines to the window thread instead of calling
// this itself. The callback gets the whole text, not just the new line.
void MailDialogModel::Status(const std::string& line) {
    AppendLine(line, status_);
    if (options_.onStatusChanged) options_.onStatusChanged(status_);
}

std::optional<MailSendOutcome> MailDialogModel::PrepareSend(const MailDialogFields& fields,
                                                            MailSendJob& job) {
    // Stored before the checks, so Fields() matches the controls even after a refusal, and
    // FinishSend later finds the login that was really used.
    fields_ = fields;
    CMailAddress from = SplitMailAddress(fields.from);
    CMailAddress to = SplitMailAddress(fields.to);
    if (std::optional<MailSendOutcome> refused = CheckFields(fields, from, to)) return refused;

    // Written before the send, so the entries survive a failed connection. The password is left
    // out: it goes to secrets_ alone, and only after a success.
    SettingsStore& settings = Profile();
    settings.WriteProfileString(profile::kMail, profile::kMailServer, fields.server);
    settings.WriteProfileString(profile::kMail, profile::kMailFrom, fields.from);
    settings.WriteProfileString(profile::kMail, profile::kMailTo, fields.to);
    settings.WriteProfileString(profile::kMail, profile::kMailUserName, fields.userName);
    settings.WriteProfileInt(profile::kMail, profile::kMailRequireEncryption,
                             fields.requireEncryption ? 1 : 0);

    // Dereferenced without a test because CheckFields has parsed the same text with the same
    // default port.
    job.server = *ParseMailServer(fields.server, options_.port);
    // The addresses may be moved only now that CheckFields is done reading them.
    job.from = std::move(from);
    job.to = std::move(to);
    // The widget may hand the text over with bare line feeds; the mail needs
    // "\r\n" throughout, also so that no lone break hides a "." from stuffing.
    job.body = WithCrLfLineBreaks(fields.body);
    job.security.implicitTls = job.server.implicitTls;
    job.security.requireEncryption = fields.requireEncryption;
    job.security.userName = fields.userName;
    job.security.password = fields.password;
    job.security.trustFile = options_.trustFile;
    job.replyTimeout = options_.replyTimeout;
    job.replyTotalLimit = options_.replyTotalLimit;
    job.makeSocket = options_.makeSocket;
    return std::nullopt;
}

// Any result but Sent leaves the state alone, so the next report repeats the same lines. After a
// success with reportEnd_ at 40, the next report starts at index 40, the 41st line.
void MailDialogModel::FinishSend(MailSendResult result) {
    if (result != MailSendResult::Sent) return;
    state_.firstUnsentLine = reportEnd_;
    // A password the server has just accepted is worth keeping.
    passwordKept_ = !fields_.userName.empty() &&
                    secrets_->Store(fields_.server, fields_.userName, fields_.password);
}

MailSendOutcome MailDialogModel::OnSend(const MailDialogFields& fields) {
    MailSendJob job;
    if (std::optional<MailSendOutcome> refused = PrepareSend(fields, job)) return *refused;
    // No cancel flag is passed, so this send runs until it succeeds or fails. Capturing `this` is
    // fine because the call returns before OnSend does.
    MailSendResult result = RunMailSend(job, [this](const std::string& line) { Status(line); });
    FinishSend(result);
    return {result};
}

bool MailDialogModel::ConfirmSend() {
    int answer = prompter_.Show(mailtext::kSendMailQuestion, profile::kAppTitle,
                                PromptButtons::YesNo, PromptIcon::Question);
    return answer != kAnswerNo;
}

// Nothing returned means the answer was No; a field that fails its check comes back as a Refused
// outcome instead.
std::optional<MailSendOutcome> MailDialogModel::OnCtrlEnter(const MailDialogFields& fields) {
    if (!ConfirmSend()) return std::nullopt;
    return OnSend(fields);
}

}  // namespace vellox
