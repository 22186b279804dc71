// Reply reading over a transport that hands the server's bytes over in
// chunks, with a clock that moves only when the client sleeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/mail_fake_transport.h"
#include "mail/SmtpClient.h"

namespace vellox {
namespace {

using testing::ChunkedMailSocket;
using testing::FakeMailClock;

struct ChunkCase {
    const char* name;
    std::string serverBytes;
    std::vector<std::size_t> chunks;
    bool connects;
    std::string lastReply;
    friend void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.name; }
};

class SmtpReplyChunks : public ::testing::TestWithParam<ChunkCase> {};

// With 100 ms between polls, n empty polls in a row are n * 100 ms of silence.
std::vector<std::size_t> OneByteThenSilence(std::size_t emptyPolls) {
    std::vector<std::size_t> chunks{1};
    chunks.insert(chunks.end(), emptyPolls, 0);
    return chunks;
}

TEST_P(SmtpReplyChunks, ConnectEndsAsExpected) {
    const ChunkCase& c = GetParam();
    FakeMailClock clock;
    std::string written;
    CSmtpClient client(std::make_unique<ChunkedMailSocket>(c.serverBytes, c.chunks, &written),
                       clock);
    EXPECT_EQ(client.Connect("192.0.2.1", kSmtpPort), c.connects);
    EXPECT_EQ(client.GetLastReply(), c.lastReply);
}

const std::string kOpening = "220 ready\r\n250 hello\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpReplyChunks,
    ::testing::Values(
        ChunkCase{"OneByteAtATime", kOpening, {1}, true, ""},
        ChunkCase{"BreakSplitAcrossReads", kOpening, {10, 1, 11}, true, ""},
        // The silence counts from the last byte: 5 s gaps keep a
        // reply alive as long as it is whole within a minute.
        ChunkCase{"SlowButSteady", kOpening, OneByteThenSilence(50), true, ""},
        ChunkCase{"GapLongerThanTheTimeOut", kOpening, OneByteThenSilence(101), false, "2"},
        // A byte every 8 s: bytes at 0, 8, ... 56 s, then the minute is over.
        ChunkCase{"DripPastTheTotalLimit", kOpening, OneByteThenSilence(80), false, "220 read"},
        // A reply's lines in separate reads, and two replies in one read.
        ChunkCase{"MultiLineReplyInPieces",
                  "220-mail.example\r\n220-second\r\n220 last\r\n250 hello\r\n",
                  {18, 0, 0, 3, 9, 0, 1, 100},
                  true,
                  ""},
        ChunkCase{"GreetingAndHeloReplyInOneRead", kOpening, {}, true, ""},
        ChunkCase{"ClosedBeforeTheBreak", "220 rea", {}, false, "220 rea"}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(SmtpReply, ClosedConnectionSleepsBetweenPollsUntilTheTimeOut) {
    FakeMailClock clock;
    CSmtpClient client(std::make_unique<ChunkedMailSocket>("", std::vector<std::size_t>{}, nullptr),
                       clock);
    EXPECT_FALSE(client.Connect("192.0.2.1", kSmtpPort));
    // Two waits (greeting, QUIT) of 10 s each at 100 ms a poll, not a busy loop.
    EXPECT_GE(clock.Sleeps(), 2 * 100);
    EXPECT_LE(clock.Sleeps(), 2 * 102);
}

}  // namespace
}  // namespace vellox
