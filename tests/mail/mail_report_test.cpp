// The report composed from the log window's lines, and the line-capped boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/EditBoxText.h"
#include "mail/MailReport.h"
#include "mail/MailTexts.h"

namespace vellox {
namespace {

using Lines = std::vector<std::string>;

// The nine lines the monitor writes when it starts.
Lines StartupLines() {
    Lines lines;
    // Nine lines matter: they fill indexes 0 to 8, so the first entry's separator falls on index 9
    // and a first report starts at index 10.
    for (int i = 1; i <= 9; ++i) lines.push_back("start-up line " + std::to_string(i));
    return lines;
}

// One five-line attack entry of the log window.
Lines Entry(const std::string& host, int port = 1031) {
    // The separator is 73 hyphens, while Body closes with 74 underscores. The attacker line sits
    // at offset 3 of the five, with the host between its brackets.
    return {std::string(73, '-'), "Type of attack: TCP port scanning",
            "Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]", "Hacker IP: 10.0.0.7 (" + host + ")",
            "Ports: " + std::to_string(port) + "->139"};
}

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The body as AppendLine builds it from `middle`, between the fixed lines.
std::string Body(const Lines& middle) {
    // Five fixed lines in all: three above `middle`, the third of them blank, and two below. This
    // holds only while the whole report stays under the box's line cap.
    std::string body =
        std::string(mailtext::kReportGenerated) + "\r\n" + mailtext::kReportProtection + "\r\n\r\n";
    for (const std::string& line : middle) body += line + "\r\n";
    return body + std::string(74, '_') + "\r\nFor further information visit " +
           mailtext::kProductWebAddress + "\r\n";
}

// The log has 9 + 5 + 5 = 19 lines. Indexes 0 to 9 are skipped, but the second entry's separator
// at index 14 stays in the body.
TEST(MailReport, FirstReportSkipsTheStartupLinesAndTheFirstSeparator) {
    const Lines log = Concat({StartupLines(), Entry("gate.isp.example"), Entry("")});
    MailReportState state{true, 0};
    MailReport report = ComposeMailReport(log, state);
    EXPECT_EQ(report.body, Body({log.begin() + 10, log.end()}));
    EXPECT_TRUE(report.domainFound);
    // The recipient's domain is the host without its first label: gate.isp.example gives
    // isp.example.
    EXPECT_EQ(report.to, "Support <support@isp.example>");
    EXPECT_EQ(report.reportEnd, log.size());
}

TEST(MailReport, ShortLogGivesOnlyTheFixedLinesAndTheNextReportStillSkips) {
    MailReportState state{true, 0};
    MailReport first = ComposeMailReport(StartupLines(), state);
    EXPECT_EQ(first.body, Body({}));
    EXPECT_FALSE(first.domainFound);
    // The end is 10 although the log has 9 lines: the start index is kept even when it lies past
    // the log, so the separator that arrives next is still left out.
    EXPECT_EQ(first.reportEnd, 10u);

    state.firstUnsentLine = first.reportEnd;  // what a successful send does
    const Lines log = Concat({StartupLines(), Entry("a.b.example")});
    // The flag is still true here, yet the report starts at 10 and not at 20, so the skip is not
    // added again to a position already reached.
    EXPECT_EQ(ComposeMailReport(log, state).body, Body({log.begin() + 10, log.end()}));
}

TEST(MailReport, AfterTheLogWasClearedTheReportStartsAtLineZero) {
    // Position 25 belongs to the old log. Once cleared, the start-up lines are gone too, so the
    // skip of ten must not apply and the first separator is reported.
    MailReportState state{true, 25};
    state.OnLogCleared();
    const Lines log = Entry("x.y.example");
    MailReport report = ComposeMailReport(log, state);
    EXPECT_EQ(report.body, Body(log));
    EXPECT_EQ(report.reportEnd, 5u);
}

TEST(MailReport, SecondReportHoldsOnlyLinesAfterTheFirst) {
    MailReportState state{false, 0};
    Lines log = Entry("one.first.example", 1);
    MailReport first = ComposeMailReport(log, state);
    state.firstUnsentLine = first.reportEnd;
    const Lines later = Entry("two.second.example", 2);
    log.insert(log.end(), later.begin(), later.end());
    MailReport second = ComposeMailReport(log, state);
    EXPECT_EQ(second.body, Body(later));
    EXPECT_EQ(second.to, "Support <support@second.example>");
    // The end is an index into the whole log, 10, not the 5 lines this report took.
    EXPECT_EQ(second.reportEnd, 10u);
}

// The reports here start with the flag false, so all 15 lines stay, the leading separator
// included.
TEST(MailReport, EveryAttackerLineStaysAndTheFirstDottedNameGivesTheDomain) {
    // An attacker without a host name is still named by address in the report.
    const Lines first = Entry("");
    const Lines second = Entry("dialup-7.pool.provider.example");
    const Lines third = Entry("");
    const Lines log = Concat({first, second, third});
    MailReport report = ComposeMailReport(log, {false, 0});
    EXPECT_EQ(report.body, Body(log));
    EXPECT_NE(report.body.find("\r\nHacker IP: 10.0.0.7 ()\r\nPorts"), std::string::npos);
    EXPECT_EQ(report.to, "Support <support@pool.provider.example>");
}

// The domain is what follows the first dot inside the first pair of brackets, so (a.b.c) (d.e.f)
// gives b.c. The line must begin with "Hacker IP"; the indented (a.b) line therefore gives none.
TEST(MailReport, AttackerLinesThatGiveNoDomain) {
    struct {
        const char* line;
        bool kept;
        const char* to;  // when a domain is found
    } const cases[] = {
        {"Hacker IP: 10.0.0.7 ()", true, ""},
        {"Hacker IP: 10.0.0.7 (gate)", true, ""},  // a bare machine name
        {"Hacker IP: 10.0.0.7", true, ""},
        {"Hacker IP: 10.0.0.7 (gate.lan)", true, "Support <support@lan>"},
        {"Hacker IP: 10.0.0.7 (a.b.c) (d.e.f)", true, "Support <support@b.c>"},
        {"Hacker IPs of the day (a.b.c)", true, "Support <support@b.c>"},  // nine characters
        {"hacker IP: 10.0.0.7 (gate)", true, ""},                          // not an attacker line
        {"  Hacker IP: 10.0.0.7 (a.b)", true, ""},
    };
    for (const auto& c : cases) {
        MailReport report = ComposeMailReport({c.line}, {false, 0});
        EXPECT_EQ(report.body, Body(c.kept ? Lines{c.line} : Lines{})) << c.line;
        EXPECT_EQ(report.to, c.to) << c.line;
        EXPECT_EQ(report.domainFound, *c.to != '\0') << c.line;
    }
}

TEST(EditBoxText, BoxKeepsTheLastNinetyNineLines) {
    std::string box;
    for (int i = 1; i <= 120; ++i) AppendLine("line " + std::to_string(i), box);
    EXPECT_EQ(CountBoxLines(box), 100u);
    EXPECT_EQ(box.substr(0, 9), "line 22\r\n");
    EXPECT_EQ(box.substr(box.size() - 10), "line 120\r\n");

    std::string exact;
    for (int i = 1; i <= 99; ++i) AppendLine("l", exact);
    EXPECT_EQ(CountBoxLines(exact), 100u);
    AppendLine("last", exact);
    EXPECT_EQ(CountBoxLines(exact), 100u);
}

TEST(MailReport, LongReportKeepsEveryLineAndItsFixedLines) {
    Lines log;
    for (int i = 0; i < 150; ++i) log.push_back("entry " + std::to_string(i));
    MailReport report = ComposeMailReport(log, {false, 0});
    EXPECT_EQ(report.body, Body(log));
    EXPECT_EQ(report.reportEnd, 150u);
}

TEST(MailReport, ReportOverItsLimitStopsBeforeAWholeEntry) {
    // Three entries of 5 lines; the limit takes the fixed lines and two.
    const Lines log =
        Concat({Entry("a.one.example"), Entry("b.two.example"), Entry("c.three.example")});
    const std::size_t fixed = Body({}).size();
    std::size_t twoEntries = 0;
    for (std::size_t i = 0; i < 10; ++i) twoEntries += log[i].size() + 2;
    for (std::size_t spare : {std::size_t{0}, std::size_t{30}}) {
        MailReport report = ComposeMailReport(log, {false, 0}, fixed + twoEntries + spare);
        EXPECT_EQ(report.body, Body({log.begin(), log.begin() + 10})) << spare;
        // The third entry starts the next report.
        EXPECT_EQ(report.reportEnd, 10u) << spare;
    }
    // An entry larger than the limit on its own still goes whole.
    EXPECT_EQ(ComposeMailReport(log, {false, 0}, 1).reportEnd, 5u);
}

// Each lone \r, lone \n and \r\n pair becomes one break, so \r\r\n makes two. Filled-in text is
// not searched again for %s, and a placeholder without a value stays as it is.
TEST(EditBoxText, LineBreaksAndFilling) {
    EXPECT_EQ(WithCrLfLineBreaks("a\nb\r\nc\rd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
    EXPECT_EQ(WithCrLfLineBreaks("\r\r\n"), "\r\n\r\n");
    EXPECT_EQ(FillText("Failed %s", {""}), "Failed ");
    EXPECT_EQ(FillText("%s and %s", {"%s", "b"}), "%s and b");
    EXPECT_EQ(FillText("no %s left %s", {"x"}), "no x left %s");
}


// The log window dropped its oldest lines: the first unsent line follows the
// lines it stood on, the start-up lines no longer lead, and the entries that
// went unsent are counted.
TEST(MailReportTest, FirstUnsentLineFollowsTheLogWindowsDrop) {
    struct Case {
        const char* what;
        bool banner;
        std::size_t leading, first;  // the state before
        std::size_t from, count, added;
        std::vector<std::size_t> recordStarts;
        std::size_t firstAfter, unsent;
    } cases[] = {
        // Start-up lines 0-8, entries at 9 and 14: the first report starts at 10.
        {"first drop takes the start-up lines", true, 0, 0, 0, 9, 1, {}, 2, 0},
        {"first drop takes the first entry too", true, 0, 0, 0, 14, 1, {9}, 1, 1},
        {"a leading line of the window's own", true, 1, 0, 0, 10, 1, {}, 2, 0},
        {"unsent entries dropped", false, 0, 6, 1, 10, 0, {1, 6}, 1, 1},
        {"only sent entries dropped", false, 0, 20, 1, 10, 0, {1, 6}, 10, 0},
        {"the first unsent line right after the drop", false, 0, 11, 1, 10, 0, {1, 6}, 1, 0},
    };
    for (const Case& c : cases) {
        MailReportState state;
        state.bannerPresent = c.banner;
        state.leadingLines = c.leading;
        state.firstUnsentLine = c.first;
        EXPECT_EQ(state.OnLogLinesDropped(c.from, c.count, c.added, c.recordStarts), c.unsent)
            << c.what;
        EXPECT_EQ(state.firstUnsentLine, c.firstAfter) << c.what;
        EXPECT_FALSE(state.bannerPresent) << c.what;
    }
}

}  // namespace
}  // namespace vellox
