#pragma once
// The attack report the mail dialog proposes: the log window's lines since
// the last successful report (every attacker line among them), with a
// recipient taken from the first attacker line that carries a dotted host name.
#include <cstddef>
#include <string>
#include <vector>

namespace vellox {

// Lives for the whole process, shared with the log window.
struct MailReportState {
    // Set when the main window writes its start-up lines; cleared when the
    // user clears the log window.
    bool bannerPresent = false;
    // The log-window line the next report starts at; moves past each mail
    // the server accepted, back to 0 when the log window is cleared.
    std::size_t firstUnsentLine = 0;
    // Lines of the window's own ahead of the start-up lines.
    std::size_t leadingLines = 0;
    // How far the log window's lines have moved up through its drops: a
    // line number taken earlier is this much smaller now.
    std::size_t droppedShift = 0;

    void OnLogCleared() {
        bannerPresent = false;
        firstUnsentLine = 0;
        leadingLines = 0;
    }
    // The log window dropped `count` of its oldest lines, from line `from`
    // on, and put `added` lines of its own before the rest; `recordStarts`
    // are the dropped lines that opened an entry. The first unsent line
    // follows the lines it was on; returns how many entries went unsent
    // (vellox.log still has them).
    std::size_t OnLogLinesDropped(std::size_t from, std::size_t count, std::size_t added,
                                  const std::vector<std::size_t>& recordStarts);
};

// The program's one state (the main window and the log window use it).
MailReportState& TheMailReportState();

struct MailReport {
    std::string body;  // the body box's text, lines ending in "\r\n"
    bool domainFound = false;
    std::string to;                  // "Support <support@domain>" when a domain was found
    std::size_t start = 0;           // the log-window line of lines[0]
    std::vector<std::string> lines;  // the log-window lines the report carries
    std::size_t reportEnd = 0;       // the first unsent line once all of it was accepted
};

// Every unsent line, whole records only, up to `limit` characters of body;
// what lies beyond starts the next report.
MailReport ComposeMailReport(const std::vector<std::string>& logLines, const MailReportState& state,
                             std::size_t limit);
MailReport ComposeMailReport(const std::vector<std::string>& logLines,
                             const MailReportState& state);

// The fixed lines above and below the log lines of every report mail.
std::vector<std::string> ReportHeadingLines();
std::vector<std::string> ReportFooterLines();

// Whether a log-window line opens an attack entry (its separator).
bool OpensAttackEntry(const std::string& line);

// The host name in an attacker line: after the first "(" up to the next ")".
std::string AttackerHostName(const std::string& line);

}  // namespace vellox
