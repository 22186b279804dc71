#include "mail/MailReport.h"

#include <algorithm>
#include <utility>

#include "mail/MailParts.h"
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

std::vector<std::string> ReportHeadingLines() {
    return {mailtext::kReportGenerated, mailtext::kReportProtection, ""};
}

std::vector<std::string> ReportFooterLines() {
    return {std::string(mailtext::kReportRuleLength, mailtext::kReportRuleCharacter),
            std::string(mailtext::kReportMoreInfo) + mailtext::kProductWebAddress};
}

bool OpensAttackEntry(const std::string& line) {
    return line.size() == mailtext::kEntrySeparatorLength &&
           std::all_of(line.begin(), line.end(), [](char c) { return c == '-'; });
}

std::size_t MailReportState::OnLogLinesDropped(std::size_t from, std::size_t count,
                                               std::size_t added,
                                               const std::vector<std::size_t>& recordStarts) {
    // Where the next report would start, the start-up lines skipped.
    const std::size_t start = bannerPresent && firstUnsentLine == 0
                                  ? leadingLines + mailtext::kStartupLinesSkipped
                                  : firstUnsentLine;
    const std::size_t end = from + count;
    std::size_t unsent = 0;
    // The first report starts after the separator of the first entry: an
    // entry is unsent when any of it is.
    for (std::size_t line : recordStarts) unsent += line + 1 >= start ? 1 : 0;
    // What is left starts after the window's own lines; they are never mailed.
    firstUnsentLine = start >= end ? start - count + added : from + added;
    if (firstUnsentLine < added) firstUnsentLine = added;
    bannerPresent = false;
    leadingLines = 0;
    droppedShift += count - std::min(count, added);
    return unsent;
}

MailReport ComposeMailReport(const std::vector<std::string>& logLines,
                             const MailReportState& state) {
    return ComposeMailReport(logLines, state, mailtext::kBodyLimit);
}

MailReport ComposeMailReport(const std::vector<std::string>& logLines, const MailReportState& state,
                             std::size_t limit) {
    using namespace mailtext;
    MailReport report;
    std::size_t start = state.firstUnsentLine;
    if (state.bannerPresent && start == 0) start = state.leadingLines + kStartupLinesSkipped;
    report.start = start;

    const std::vector<std::string> heading = ReportHeadingLines();
    const std::vector<std::string> footer = ReportFooterLines();
    const std::size_t fixedSize = LinesSize(heading) + LinesSize(footer);
    // Whole entries only, as many as the body takes; the rest waits for the
    // next report, so the first unsent line stops where this one ends.
    std::size_t taken = start;
    std::size_t size = fixedSize;
    for (std::size_t i = start; i < logLines.size();) {
        const std::size_t next = EntryEnd(logLines, i);
        const std::size_t entrySize = LinesSize(logLines, i, next);
        if (taken > start && size + entrySize > limit) break;
        size += entrySize;
        taken = next;
        i = next;
    }

    const std::string_view prefix = kAttackerLinePrefix;
    report.lines.reserve(taken > start ? taken - start : 0);
    for (std::size_t i = start; i < taken; ++i) {
        const std::string& line = logLines[i];
        if (!report.domainFound && line.compare(0, prefix.size(), prefix) == 0) {
            std::string host = AttackerHostName(line);
            std::size_t dot = host.find('.');
            // A line without a dotted name gives no domain, but it still says
            // who attacked, so it stays in the report.
            if (dot != host.npos) {
                report.to = std::string(kSupportName) + " <" + kSupportMailbox + "@" +
                            host.substr(dot + 1) + ">";
                report.domainFound = true;
            }
        }
        report.lines.push_back(line);
    }
    report.body.reserve(size);
    for (const std::vector<std::string>* part : {&heading, &std::as_const(report.lines), &footer}) {
        for (const std::string& line : *part) report.body.append(line).append("\r\n");
    }
    report.reportEnd = std::max(taken, start);
    return report;
}

}  // namespace vellox
