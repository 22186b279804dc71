/*
 * Builds the report text and proposes its recipient. ComposeMailReport walks the log from the
 * first unsent line, copies each line between a fixed head and foot, and takes the domain from the
 * first matching line whose host name has a dot. It changes no state; the caller stores reportEnd
 * after a successful send.
 */
#include "mail/MailReport.h"

#include <algorithm>

#include "mail/EditBoxText.h"
#include "mail/MailTexts.h"

namespace vellox {

MailReportState& TheMailReportState() {
    static MailReportState state;
    return state;
}

std::string AttackerHostName(const std::string& line) {
    std::size_t open = line.find('(');
    if (open == line.npos) return {};
    std::size_t close = line.find(')', open + 1);
    // In "x (host.net) y" the brackets stand at 2 and 11, so 11 - 2 - 1 = 8 characters are taken.
    // Without a ")" the rest of the line is the name.
    return line.substr(open + 1, close == line.npos ? line.npos : close - open - 1);
}

MailReport ComposeMailReport(const std::vector<std::string>& logLines,
                             const MailReportState& state) {
    using namespace mailtext;
    MailReport report;
    std::size_t start = state.firstUnsentLine;
    // Only a report from the very top has start-up lines to skip; a later start already lies past
    // them.
    if (state.bannerPresent && start == 0) start = kStartupLinesSkipped;

    AppendLine(kReportGenerated, report.body, kBoxLineLimit);
    AppendLine(kReportProtection, report.body, kBoxLineLimit);
    AppendLine("", report.body, kBoxLineLimit);

    const std::string_view prefix = kAttackerLinePrefix;
    for (std::size_t i = start; i < logLines.size(); ++i) {
        const std::string& line = logLines[i];
        if (!report.domainFound && line.compare(0, prefix.size(), prefix) == 0) {
            std::string host = AttackerHostName(line);
            std::size_t dot = host.find('.');
            // A line without a dotted name gives no domain, but it still says
            // who attacked, so it stays in the report.
            if (dot != host.npos) {
                // Everything after the first dot is the domain: "pc7.example.net" gives
                // "example.net".
                report.to = std::string(kSupportName) + " <" + kSupportMailbox + "@" +
                            host.substr(dot + 1) + ">";
                report.domainFound = true;
            }
        }
        AppendLine(line, report.body, kBoxLineLimit);
    }

    AppendLine(std::string(kReportRuleLength, kReportRuleCharacter), report.body, kBoxLineLimit);
    AppendLine(std::string(kReportMoreInfo) + kProductWebAddress, report.body, kBoxLineLimit);
    // The start can lie beyond a short log; the maximum keeps the end from moving back before it.
    report.reportEnd = std::max(logLines.size(), start);
    return report;
}

}  // namespace vellox
