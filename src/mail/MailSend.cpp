#include "mail/MailSend.h"

#include <unistd.h>

#include <utility>

#include "mail/EditBoxText.h"
#include "mail/MailMessage.h"
#include "mail/MailTexts.h"

namespace vellox {

namespace {

// A client set up for `job`, telling its steps to `status`.
std::unique_ptr<CSmtpClient> MakeClient(const MailSendJob& job, const MailStatusLine& status,
                                        const std::atomic<bool>* cancel,
                                        const MailStatusLine& waiting) {
    auto client = std::make_unique<CSmtpClient>(job.makeSocket ? job.makeSocket() : nullptr);
    client->SetLimits(job.limits);
    client->SetSecurity(job.security);
    client->SetCancelFlag(cancel);
    client->SetProgress(status);
    if (waiting) client->SetWaiting(waiting);
    return client;
}

// Why the conversation ended: a cancel, the client's own account, or the
// server's reply after `partLine` ("Failed to ... %s").
std::string FailureLine(const CSmtpClient& client, const char* partLine,
                        const std::atomic<bool>* cancel) {
    using namespace mailtext;
    std::string line;
    if (cancel != nullptr && cancel->load()) {
        line = kStatusCancelled;
    } else if (!client.GetFailure().empty()) {
        line = client.GetFailure();
    } else {
        line = FillText(partLine, {client.GetLastReply()});
        // Greylisting and a full queue answer 4xx: the same mail goes later.
        if (client.GetLastReplyCode() / 100 == 4) line += kTemporaryFailure;
    }
    if (client.MayHaveDelivered()) line = FillText(kMayHaveBeenDelivered, {line});
    return line;
}

// What an EHLO answer offers, in words for the Test button.
std::string OffersText(const SmtpExtensions& offered) {
    std::string text;
    auto add = [&](const std::string& word) { text += (text.empty() ? "" : ", ") + word; };
    if (offered.startTls) add("STARTTLS");
    if (!offered.authOffered.empty()) add("AUTH " + offered.authOffered);
    if (offered.eightBitMime) add("8BITMIME");
    if (offered.sizeLimit > 0) add("SIZE " + std::to_string(offered.sizeLimit));
    return text.empty() ? mailtext::kOffersNothing : text;
}

// Whether `program` names a file this user may run (on PATH without a "/").
bool CanRun(const std::string& program) {
    if (program.find('/') != program.npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = ::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == folders.npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Mail `index` of the report as it goes out, with its id on `idHost`.
CMailMessage ReportMail(const MailSendJob& job, std::size_t index, const std::string& idHost,
                        bool eightBitAllowed) {
    CMailMessage message(mailtext::kMailerText, true, true);
    message.sender = job.from;
    for (const CMailAddress& to : job.to) message.AddRecipient(to);
    message.subject = PartSubject(mailtext::kSubject, index, job.mails.size());
    message.SetBody(job.mails[index].body);
    message.SetMime(idHost, eightBitAllowed);
    return message;
}

std::string SentLine(std::size_t index, std::size_t count) {
    if (count <= 1) return mailtext::kStatusSent;
    return FillText(mailtext::kStatusPartSent,
                    {std::to_string(index + 1) + "/" + std::to_string(count)});
}

// The other route: each mail handed to the mail program, which reads the
// recipients from the header (-t) and takes the message as Unix text.
MailSendReport RunProgramSend(const MailSendJob& job, const MailStatusLine& status,
                              const std::atomic<bool>* cancel) {
    using namespace mailtext;
    MailSendReport report;
    std::string program;
    for (const std::string& word : job.mailProgram) program += (program.empty() ? "" : " ") + word;
    const std::string host = ChooseHeloName(job.security.heloName, LocalFullHostName(), "");
    for (std::size_t i = 0; i < job.mails.size(); ++i) {
        status(FillText(kStatusHandingToProgram, {program}));
        // The program may pass the mail on to servers without 8BITMIME.
        CMailMessage message = ReportMail(job, i, host, false);
        std::string content;
        const std::string text = message.BuildHeader() + message.EncodedBody();
        content.reserve(text.size());
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
            content += text[at];
        }
        MailProgramResult ran =
            RunMailProgram(job.mailProgram, content, job.limits.dataEnd, cancel);
        if (cancel != nullptr && cancel->load()) {
            status(kStatusCancelled);
            report.result = MailSendResult::Cancelled;
            return report;
        }
        if (!ran.started) {
            status(FillText(kFailureProgramNotStarted, {program, ran.errorOutput}));
            return report;
        }
        if (!ran.finished) {
            status(FillText(kFailureProgramStopped,
                            {program, std::to_string(job.limits.dataEnd.count() / 1000)}));
            return report;
        }
        if (ran.exitStatus != 0) {
            // The program's lines, as one line of the status box.
            std::string said;
            for (const std::string& line : BodyLines(ran.errorOutput)) {
                if (!line.empty()) said += (said.empty() ? "" : "; ") + line;
            }
            status(
                FillText(kFailureProgramFailed, {program, std::to_string(ran.exitStatus), said}));
            return report;
        }
        ++report.mailsAccepted;
        status(SentLine(i, job.mails.size()));
    }
    report.result = MailSendResult::Sent;
    return report;
}

}  // namespace

MailSendReport RunMailSend(const MailSendJob& job, const MailStatusLine& status,
                           const std::atomic<bool>* cancel, const MailStatusLine& waiting) {
    using namespace mailtext;
    if (!job.mailProgram.empty()) return RunProgramSend(job, status, cancel);
    MailSendReport report;
    status(kStatusConnecting);
    std::unique_ptr<CSmtpClient> made = MakeClient(job, status, cancel, waiting);
    CSmtpClient& client = *made;
    auto failed = [&](const char* partLine, MailSendResult result) {
        if (cancel != nullptr && cancel->load()) result = MailSendResult::Cancelled;
        status(FailureLine(client, partLine, cancel));
        report.result = result;
        return report;
    };
    if (!client.Connect(job.server.host, job.server.port)) {
        return failed(kStatusConnectFailed, MailSendResult::ConnectFailed);
    }

    const std::size_t count = job.mails.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The id names the host as the hello did: its full name, or its
        // address as a literal ("<id@[192.0.2.7]>" is a valid id too).
        if (!client.Send(ReportMail(job, i, client.HeloName(), client.Offered().eightBitMime))) {
            // The client still says QUIT when it goes, after this line shows.
            return failed(kStatusSendFailed, MailSendResult::SendFailed);
        }
        ++report.mailsAccepted;
        status(SentLine(i, count));
    }
    client.Disconnect();
    report.result = MailSendResult::Sent;
    return report;
}

bool RunMailTest(const MailSendJob& job, const MailStatusLine& status,
                 const std::atomic<bool>* cancel, const MailStatusLine& waiting) {
    using namespace mailtext;
    if (!job.mailProgram.empty()) {
        const bool found = CanRun(job.mailProgram.front());
        status(
            FillText(found ? kTestProgramFound : kTestProgramMissing, {job.mailProgram.front()}));
        status(found ? kTestPassed : kTestFailed);
        return found;
    }
    status(kStatusConnecting);
    std::unique_ptr<CSmtpClient> made = MakeClient(job, status, cancel, waiting);
    CSmtpClient& client = *made;
    const bool connected = client.Connect(job.server.host, job.server.port);
    if (!client.Greeting().empty()) status(FillText(kTestGreeted, {client.Greeting()}));
    if (!connected) {
        status(FailureLine(client, kStatusConnectFailed, cancel));
        status(kTestFailed);
        return false;
    }
    status(FillText(kTestHello, {client.HeloName(), OffersText(client.Offered())}));
    status(client.IsEncrypted() ? FillText(kTestEncrypted, {client.TlsProtocol()})
                                : std::string(kTestNotEncrypted));
    status(job.security.userName.empty() ? std::string(kTestNoLogin)
                                         : FillText(kTestLoggedIn, {job.security.userName}));
    const bool goodbye = client.Disconnect();
    status(goodbye ? kTestGoodbye : kTestNoGoodbye);
    status(goodbye ? kTestPassed : kTestFailed);
    return goodbye;
}

}  // namespace vellox
