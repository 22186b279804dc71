// The report limits: what one second passes, what the next second shows
// first, the summary of the rest, and the summary's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/engine_fakes.h"
#include "fakes/engine_frames.h"
#include "fakes/report_recording_sink.h"
#include "report/NameResolver.h"
#include "report/ReportLimiter.h"
#include "report/ReportPipeline.h"
#include "report/ReportText.h"

namespace vellox {
namespace {

using namespace testing;

AttackEvent BoScan(std::uint32_t source, std::int64_t micros) {
    AttackEvent event = Scan(source, micros);
    event.type = AttackBackOrifice;
    event.direction = Incoming;
    event.sourceAddress = IpAddress::FromV4(source);
    return event;
}

// A spoofed flood, one refusal per source, with a real scanner's ten refusals
// in the middle of it: the second passes its limit first come first served;
// the next second leads with the scanner (most attempts), then the earliest
// of the others; one summary counts what is left.
TEST(ReportLimiterTest, ScannerInAFloodLeadsTheNextSecond) {
    ReportLimiter limiter;
    RecordingSink out;
    int spoofed = 0;
    for (int i = 0; i < 30; ++i) {
        if (i >= 5 && i < 15) limiter.Admit(Scan(kScanner, kStart + i * 1000), 3, out);
        limiter.Admit(Scan(Spoofed(spoofed++), kStart + i * 1000 + 500), 3, out);
    }
    // Held: 27 spoofed reports (27 sources) and the scanner's 10.
    EXPECT_EQ(out.Seen(),
              (std::vector<std::string>{"scan 172.16.0.1", "scan 172.16.0.2", "scan 172.16.0.3"}));
    limiter.Admit(Scan(Spoofed(100), kStart + kSecond + 10), 3, out);
    EXPECT_EQ(out.Seen(),
              (std::vector<std::string>{"scan 172.16.0.1", "scan 172.16.0.2", "scan 172.16.0.3",
                                        "scan 10.0.0.7", "scan 172.16.0.4", "scan 172.16.0.5",
                                        "held 3:34/26"}));
    EXPECT_EQ(out.summarySeconds, std::vector<std::int64_t>{kStart});
    // The shown three used the new second's limit: its own report waits.
    limiter.Finish(3, out);
    EXPECT_EQ(out.Seen().back(), "scan 172.16.0.101");
    EXPECT_EQ(out.Seen().size(), 8u);
}

struct LimitCase {
    const char* name;
    int limit;
    std::vector<AttackEvent> events;
    std::vector<std::string> expected;  // after Finish
};

TEST(ReportLimiterTest, Cases) {
    const std::vector<LimitCase> cases = {
        {"no limit passes everything, no summary",
         0,
         {Scan(kScanner, kStart), Scan(kScanner, kStart + 1), Scan(Spoofed(1), kStart + 2)},
         {"scan 10.0.0.7", "scan 10.0.0.7", "scan 172.16.0.2"}},
        {"a source already reported in its second is only counted",
         2,
         {Scan(kScanner, kStart), Scan(kScanner, kStart + 1), Scan(kScanner, kStart + 2),
          Scan(kScanner, kStart + 3), Scan(kScanner, kStart + 4)},
         {"scan 10.0.0.7", "scan 10.0.0.7", "held 3:3/1"}},
        {"each type has its own limit",
         1,
         {Scan(kScanner, kStart), BoScan(kScanner, kStart + 1), Scan(Spoofed(1), kStart + 2)},
         {"scan 10.0.0.7", "bo 10.0.0.7", "scan 172.16.0.2"}},
        {"a quiet second between: the held one shows, nothing is summarised",
         1,
         {Scan(kScanner, kStart), Scan(Spoofed(1), kStart + 2),
          Scan(Spoofed(2), kStart + 3 * kSecond)},
         {"scan 10.0.0.7", "scan 172.16.0.2", "scan 172.16.0.3"}},
        {"a clock set back starts a new second instead of staying spent",
         1,
         {Scan(kScanner, kStart), Scan(Spoofed(1), kStart - 100 * kSecond),
          Scan(Spoofed(2), kStart - 100 * kSecond)},
         {"scan 10.0.0.7", "scan 172.16.0.2", "scan 172.16.0.3"}},
    };
    for (const LimitCase& c : cases) {
        ReportLimiter limiter;
        RecordingSink out;
        for (const AttackEvent& event : c.events) limiter.Admit(event, c.limit, out);
        limiter.Finish(c.limit, out);
        EXPECT_EQ(out.Seen(), c.expected) << c.name;
    }
}

// A capture may hold times before 1970: they fall into whole seconds as
// later ones do (-1 µs lies in the second that starts at -1 s), so the same
// reports a second apart read the same when the whole run is moved past 1970.
TEST(ReportLimiterTest, TimesBefore1970FallIntoWholeSecondsLikeLaterOnes) {
    const std::vector<std::pair<std::uint32_t, std::int64_t>> reports = {
        {kScanner, -kSecond}, {Spoofed(1), -kSecond / 2}, {Spoofed(2), -1},
        {Spoofed(3), 1},      {Spoofed(4), kSecond - 1},  {Spoofed(5), kSecond},
    };
    struct Run {
        std::vector<std::string> seen;
        std::vector<std::int64_t> summarySeconds;
    };
    const auto run = [&reports](std::int64_t shift) {
        ReportLimiter limiter;
        RecordingSink out;
        for (const auto& [source, micros] : reports) limiter.Admit(Scan(source, micros + shift), 1, out);
        limiter.Finish(1, out);
        Run result{out.Seen(), {}};
        for (std::int64_t second : out.summarySeconds) result.summarySeconds.push_back(second - shift);
        return result;
    };
    const Run before = run(0);
    const Run after = run(kStart);
    EXPECT_EQ(before.seen, after.seen);
    EXPECT_EQ(before.summarySeconds, after.summarySeconds);
    EXPECT_EQ(before.summarySeconds, (std::vector<std::int64_t>{-kSecond, 0}));
}

TEST(ReportLimiterTest, QuietLineClosesTheSecondOnlyWhenItIsOver) {
    ReportLimiter limiter;
    RecordingSink out;
    limiter.Admit(Scan(kScanner, kStart), 1, out);
    limiter.Admit(Scan(Spoofed(1), kStart + 5), 1, out);
    limiter.Admit(Scan(Spoofed(2), kStart + 6), 1, out);
    limiter.Advance(kStart + kSecond - 1, 1, out);
    EXPECT_EQ(out.Seen().size(), 1u);
    limiter.Advance(kStart + kSecond, 1, out);
    EXPECT_EQ(out.Seen(),
              (std::vector<std::string>{"scan 10.0.0.7", "scan 172.16.0.2", "held 3:1/1"}));
}

// The summary names the sources it held back with what each had left
// unshown: one whose report was shown counts one less, one already reported
// in the second keeps all of its held reports, ties go to the earlier.
TEST(ReportLimiterTest, SummaryNamesTheTopSourcesWithTheirCounts) {
    const std::uint32_t a = Ip(10, 0, 0, 1), b = Ip(10, 0, 0, 2), c = Ip(10, 0, 0, 3),
                        d = Ip(10, 0, 0, 4);
    ReportLimiter limiter;
    struct Keep : ReportSink {
        void OnAttack(const AttackEvent&) override {}
        void OnHeldBack(const HeldBackSummary& s) override { kept = s; }
        HeldBackSummary kept;
    } keep;
    int i = 0;
    for (std::uint32_t source : {a, a, b, c, c, a, c, d}) {
        limiter.Admit(Scan(source, kStart + ++i), 2, keep);
    }
    limiter.Finish(2, keep);
    ASSERT_EQ(keep.kept.counts.size(), 1u);
    const HeldBackCount& count = keep.kept.counts[0];
    EXPECT_EQ(count.reports, 4);  // 6 held, C and B shown at the close
    EXPECT_EQ(count.sources, 3);
    EXPECT_EQ(keep.kept.limit, 2);
    EXPECT_EQ(HeldBackSourcesText(count), "10.0.0.3 (2), 10.0.0.1 (1), 10.0.0.4 (1)");

    // A 1,000-port scan under the default limit: 10 shown, one source for the rest.
    ReportLimiter scan;
    for (int port = 0; port < 1000; ++port) scan.Admit(Scan(kScanner, kStart + port), 10, keep);
    scan.Finish(10, keep);
    ASSERT_EQ(keep.kept.counts.size(), 1u);
    EXPECT_EQ(keep.kept.counts[0].reports, 990);
    EXPECT_EQ(HeldBackSourcesText(keep.kept.counts[0]), "10.0.0.7 (990)");
}

// Each type held back is an entry of the five-line shape, in the window and
// in the file alike.
TEST(HeldBackTextTest, WindowLinesFileRecordAndTip) {
    testing::EngineTestServices services;
    setenv("TZ", "UTC0", 1);
    HeldBackSummary summary;
    summary.secondMicros = kStart;
    summary.limit = 10;
    summary.counts = {
        {AttackPortScan, 3314, 3300, {{IpAddress::FromV4(kScanner), 12}, {IpAddress::FromV4(Spoofed(1)), 2}}},
        {AttackBackOrifice, 2, 1, {{IpAddress::FromV4(Spoofed(2)), 2}}}};
    const std::string time = "Time: Mon Jul 05 11:03:35 1999 [GMT +00:00]";
    EXPECT_EQ(HeldBackWindowLines(summary),
              (std::vector<std::string>{
                  std::string(73, '-'),
                  "Reports held back: 3314 of TCP port scanning from 3300 sources", time,
                  "From: 10.0.0.7 (12), 172.16.0.2 (2) and 3298 more", "Limit: 10 reports a second",
                  std::string(73, '-'), "Reports held back: 2 of Back Orifice from 1 source", time,
                  "From: 172.16.0.3 (2)", "Limit: 10 reports a second"}));
    const std::string separator = std::string(71, '-') + "\r\n";
    EXPECT_EQ(HeldBackFileRecord(summary),
              "Reports held back: 3314 of TCP port scanning from 3300 sources\r\n" + time +
                  "\r\nFrom: 10.0.0.7 (12), 172.16.0.2 (2) and 3298 more\r\n"
                  "Limit: 10 reports a second\r\n" +
                  separator + "Reports held back: 2 of Back Orifice from 1 source\r\n" + time +
                  "\r\nFrom: 172.16.0.3 (2)\r\nLimit: 10 reports a second\r\n" + separator);
    EXPECT_EQ(HeldBackTrayTip(summary), "Reports held back: 3316");
    unsetenv("TZ");
}

}  // namespace
}  // namespace vellox
