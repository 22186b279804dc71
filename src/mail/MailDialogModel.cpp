#include "mail/MailDialogModel.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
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

std::vector<CMailAddress> SplitRecipients(const std::string& text) {
    std::vector<CMailAddress> recipients;
    auto add = [&](std::string piece) {
        const std::size_t first = piece.find_first_not_of(" \t");
        if (first == piece.npos) return;
        piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
        recipients.push_back(SplitMailAddress(piece));
    };
    std::string piece;
    bool quoted = false;
    bool bracketed = false;
    for (char c : text) {
        if (c == '"' && !bracketed) quoted = !quoted;
        if (c == '<' && !quoted) bracketed = true;
        if (c == '>' && !quoted) bracketed = false;
        if (c == ',' && !quoted && !bracketed) {
            add(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    add(std::move(piece));
    // An empty field still names one (empty) recipient, as it always did.
    if (recipients.empty()) recipients.push_back(SplitMailAddress(text));
    return recipients;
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

void MailDialogModel::Open(const std::vector<std::string>& logLines) {
    Open(logLines, mailtext::kBodyLimit);
}

void MailDialogModel::Open(const std::vector<std::string>& logLines, std::size_t bodyLimit) {
    report_ = ComposeMailReport(logLines, state_, bodyLimit);
    shiftAtOpen_ = state_.droppedShift;
    MailReport& report = report_;
    fields_.body = report.body;
    reportEnd_ = report.reportEnd;

    fields_.server = ReadOrSeed(profile::kMailServer, mailtext::kServerPlaceholder);
    std::string logon = options_.logonName ? options_.logonName() : CurrentLogonName();
    fields_.from = ReadOrSeed(profile::kMailFrom, logon.substr(0, mailtext::kLogonNameMax) + " <" +
                                                      mailtext::kSenderPlaceholderAddress + ">");
    // The attacker's provider, when the report names one, wins over the stored recipient.
    fields_.to = report.domainFound ? report.to
                                    : ReadOrSeed(profile::kMailTo, mailtext::kRecipientPlaceholder);
    fields_.userName = Profile().GetProfileString(profile::kMail, profile::kMailUserName);
    fields_.requireEncryption =
        Profile().GetProfileInt(profile::kMail, profile::kMailRequireEncryption, 0) != 0;
    fields_.useMailProgram =
        Profile().GetProfileInt(profile::kMail, mailtext::kUseMailProgramKey, 0) != 0;
    fields_.mailProgram = Profile().GetProfileString(profile::kMail, mailtext::kMailProgramKey);
    if (fields_.mailProgram.empty()) fields_.mailProgram = kDefaultMailProgram;
    if (!fields_.userName.empty()) {
        fields_.password = secrets_->Lookup(fields_.server, fields_.userName).value_or("");
    }
    Status(mailtext::kStatusPressSend);
    if (reportEnd_ < logLines.size()) {
        Status(FillText(mailtext::kStatusReportCut,
                        {std::to_string(reportEnd_), std::to_string(logLines.size())}));
    }
}

void MailDialogModel::Refuse(const std::string& message) {
    prompter_.Show(message, profile::kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
}

std::optional<MailSendOutcome> MailDialogModel::CheckFields(const MailDialogFields& fields,
                                                            const CMailAddress& from,
                                                            const std::vector<CMailAddress>& to) {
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
        if (CharacterCount(l.text) > l.limit) {
            Refuse(FillText(kFieldTooLong, {l.name, std::to_string(l.limit)}));
            return MailSendOutcome{MailSendResult::Refused, l.field};
        }
    }
    if (fields.useMailProgram) {
        if (MailProgramArgv(fields.mailProgram).empty()) {
            Refuse(kMailProgramMissing);
            return MailSendOutcome{MailSendResult::Refused, MailField::MailProgram};
        }
    } else if (fields.server.empty() || fields.server == kServerPlaceholder) {
        // The text the dialog seeds the field with is no server to look up.
        Refuse(kServerMissing);
        return MailSendOutcome{MailSendResult::Refused, MailField::Server};
    } else if (!ParseMailServer(fields.server, options_.port)) {
        Refuse(kServerUnreadable);
        return MailSendOutcome{MailSendResult::Refused, MailField::Server};
    }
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
    };
    std::vector<Party> parties = {{from, kFromFieldName, MailField::From}};
    for (const CMailAddress& recipient : to)
        parties.push_back({recipient, kToFieldName, MailField::To});
    for (const Party& p : parties) {
        if (!IsSafeMailName(p.address.name) || !IsSafeMailName(p.address.address)) {
            Refuse(FillText(kFieldHasLineBreak, {p.name}));
            return MailSendOutcome{MailSendResult::Refused, p.field};
        }
        if (!IsSafeMailAddress(p.address.address)) {
            Refuse(FillText(kAddressHasAngleBracket, {p.name}));
            return MailSendOutcome{MailSendResult::Refused, p.field};
        }
    }
    return std::nullopt;
}

void MailDialogModel::Status(const std::string& line) {
    waitingShown_ = false;
    AppendLine(line, status_);
    if (options_.onStatusChanged) options_.onStatusChanged(status_);
}

void MailDialogModel::StatusWaiting(const std::string& line) {
    if (waitingShown_) {
        // The box ends in the previous count and its line break.
        const std::size_t previous = status_.rfind("\r\n", status_.size() - 3);
        status_.erase(previous == status_.npos ? 0 : previous + 2);
    }
    AppendLine(line, status_);
    waitingShown_ = true;
    if (options_.onStatusChanged) options_.onStatusChanged(status_);
}

std::optional<MailSendOutcome> MailDialogModel::PrepareSend(const MailDialogFields& fields,
                                                            MailSendJob& job) {
    fields_ = fields;
    CMailAddress from = SplitMailAddress(fields.from);
    std::vector<CMailAddress> to = SplitRecipients(fields.to);
    if (std::optional<MailSendOutcome> refused = CheckFields(fields, from, to)) return refused;

    SettingsStore& settings = Profile();
    settings.WriteProfileString(profile::kMail, profile::kMailServer, fields.server);
    settings.WriteProfileString(profile::kMail, profile::kMailFrom, fields.from);
    settings.WriteProfileString(profile::kMail, profile::kMailTo, fields.to);
    settings.WriteProfileString(profile::kMail, profile::kMailUserName, fields.userName);
    settings.WriteProfileInt(profile::kMail, profile::kMailRequireEncryption,
                             fields.requireEncryption ? 1 : 0);
    settings.WriteProfileInt(profile::kMail, mailtext::kUseMailProgramKey,
                             fields.useMailProgram ? 1 : 0);
    settings.WriteProfileString(profile::kMail, mailtext::kMailProgramKey, fields.mailProgram);

    if (fields.useMailProgram) {
        job.mailProgram = MailProgramArgv(fields.mailProgram);
    } else {
        job.server = *ParseMailServer(fields.server, options_.port);
    }
    job.from = std::move(from);
    job.to = std::move(to);
    // The widget may hand the text over with bare line feeds; the mail needs
    // "\r\n" throughout, also so that no lone break hides a "." from stuffing.
    const std::string body = WithCrLfLineBreaks(fields.body);
    lineEnds_.clear();
    if (body == report_.body) {
        // The report as composed: each mail the server accepts moves the
        // first unsent line past the entries it carries.
        job.mails = SplitIntoMails(ReportHeadingLines(), report_.lines, ReportFooterLines(),
                                   options_.mailLimit);
        std::size_t line = report_.start;
        for (const MailPart& mail : job.mails) lineEnds_.push_back(line += mail.lineCount);
    } else {
        // Edited by the user: the lines no longer say which entries a mail
        // carries, so the report counts as sent once all of it was accepted.
        if (body.size() <= options_.mailLimit) {
            job.mails = {MailPart{body, 0}};  // exactly as the user left it
        } else {
            job.mails = SplitIntoMails({}, BodyLines(body), {}, options_.mailLimit);
        }
        lineEnds_.assign(job.mails.size(), kKeepLine);
    }
    lineEnds_.back() = reportEnd_;
    job.security.implicitTls = job.server.implicitTls;
    job.security.requireEncryption = fields.requireEncryption;
    job.security.userName = fields.userName;
    job.security.password = fields.password;
    job.security.trustFile = options_.trustFile;
    job.security.heloName = settings.GetProfileString(profile::kMail, mailtext::kHeloNameKey);
    job.limits = options_.limits;
    job.makeSocket = options_.makeSocket;
    return std::nullopt;
}

void MailDialogModel::FinishSend(const MailSendReport& report) {
    const std::size_t accepted = std::min(report.mailsAccepted, lineEnds_.size());
    if (accepted > 0 && lineEnds_[accepted - 1] != kKeepLine) {
        // The log window may have dropped lines while the dialog was open:
        // its line numbers moved up, and what was sent may be gone (then the
        // first line left, after the window's own, is the first unsent one).
        const std::size_t moved = state_.droppedShift - shiftAtOpen_;
        const std::size_t end = lineEnds_[accepted - 1];
        state_.firstUnsentLine = moved == 0 ? end : end > moved + 1 ? end - moved : 1;
    }
    if (report.result != MailSendResult::Sent && accepted == 0) return;
    // A password the server has just accepted is worth keeping.
    passwordKept_ = !fields_.userName.empty() &&
                    secrets_->Store(fields_.server, fields_.userName, fields_.password);
}

MailSendOutcome MailDialogModel::OnSend(const MailDialogFields& fields) {
    MailSendJob job;
    if (std::optional<MailSendOutcome> refused = PrepareSend(fields, job)) return *refused;
    MailSendReport report = RunMailSend(
        job, [this](const std::string& line) { Status(line); }, nullptr,
        [this](const std::string& line) { StatusWaiting(line); });
    FinishSend(report);
    return {report.result};
}

bool MailDialogModel::OnTest(const MailDialogFields& fields) {
    MailSendJob job;
    if (PrepareSend(fields, job)) return false;
    return RunMailTest(
        job, [this](const std::string& line) { Status(line); }, nullptr,
        [this](const std::string& line) { StatusWaiting(line); });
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
