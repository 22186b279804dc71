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
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return {};
    }
    return std::string(found->pw_name).substr(0, mailtext::kLogonNameMax);
}

MailDialogModel::MailDialogModel(MailReportState& state, Prompter& prompter,
                                 MailDialogOptions options)
    : state_(state), prompter_(prompter), options_(std::move(options)) {}

void MailDialogModel::Open(const std::vector<std::string>& logLines) {
    MailReport report = ComposeMailReport(logLines, state_);
    fields_.body = std::move(report.body);
    reportEnd_ = report.reportEnd;

    fields_.server = ReadOrSeed(profile::kMailServer, mailtext::kServerPlaceholder);
    std::string logon = options_.logonName ? options_.logonName() : CurrentLogonName();
    fields_.from = ReadOrSeed(profile::kMailFrom, logon.substr(0, mailtext::kLogonNameMax) + " <" +
                                                      mailtext::kSenderPlaceholderAddress + ">");
    // The attacker's provider, when the report names one, wins over the stored recipient.
    fields_.to = report.domainFound ? std::move(report.to)
                                    : ReadOrSeed(profile::kMailTo, mailtext::kRecipientPlaceholder);
    Status(mailtext::kStatusPressSend);
}

void MailDialogModel::Refuse(const std::string& message) {
    prompter_.Show(message, profile::kAppTitle, PromptButtons::Ok, PromptIcon::Warning);
}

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
        if (CharacterCount(l.text) > l.limit) {
            Refuse(FillText(kFieldTooLong, {l.name, std::to_string(l.limit)}));
            return MailSendOutcome{MailSendResult::Refused, l.field};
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
        if (!IsSafeMailAddress(p.address.address)) {
            Refuse(FillText(kAddressHasAngleBracket, {p.name}));
            return MailSendOutcome{MailSendResult::Refused, p.field};
        }
    }
    return std::nullopt;
}

void MailDialogModel::Status(const std::string& line) {
    AppendLine(line, status_);
    if (options_.onStatusChanged) options_.onStatusChanged(status_);
}

MailSendOutcome MailDialogModel::OnSend(const MailDialogFields& fields) {
    using namespace mailtext;
    fields_ = fields;
    CMailAddress from = SplitMailAddress(fields.from);
    CMailAddress to = SplitMailAddress(fields.to);
    if (std::optional<MailSendOutcome> refused = CheckFields(fields, from, to)) return *refused;

    SettingsStore& settings = Profile();
    settings.WriteProfileString(profile::kMail, profile::kMailServer, fields.server);
    settings.WriteProfileString(profile::kMail, profile::kMailFrom, fields.from);
    settings.WriteProfileString(profile::kMail, profile::kMailTo, fields.to);

    Status(kStatusConnecting);
    CSmtpClient client(options_.makeSocket ? options_.makeSocket() : nullptr);
    client.SetReplyTimeout(options_.replyTimeout);
    if (!client.Connect(fields.server, options_.port)) {
        Status(FillText(kStatusConnectFailed, {client.GetLastReply()}));
        return {MailSendResult::ConnectFailed};
    }

    CMailMessage message(kMailerText, true, true);
    message.sender = std::move(from);
    message.AddRecipient(std::move(to));
    message.subject = kSubject;
    // The widget may hand the text over with bare line feeds; the mail needs
    // "\r\n" throughout, also so that no lone break hides a "." from stuffing.
    message.SetBody(WithCrLfLineBreaks(fields.body));
    if (!client.Send(message)) {
        // The client still says QUIT when it goes, after this line shows.
        Status(FillText(kStatusSendFailed, {client.GetLastReply()}));
        return {MailSendResult::SendFailed};
    }
    client.Disconnect();
    state_.firstUnsentLine = reportEnd_;
    Status(kStatusSent);
    return {MailSendResult::Sent};
}

std::optional<MailSendOutcome> MailDialogModel::OnCtrlEnter(const MailDialogFields& fields) {
    int answer = prompter_.Show(mailtext::kSendMailQuestion, profile::kAppTitle,
                                PromptButtons::YesNo, PromptIcon::Question);
    if (answer == kAnswerNo) return std::nullopt;
    return OnSend(fields);
}

}  // namespace vellox
