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
        // A greeting and a hello answer may each take five minutes: a byte
        // every 20 s makes each whole after 200 s.
        ChunkCase{"SlowWithinFiveMinutes", kOpening, OneByteThenSilence(199), true, ""},
        // A byte every 39.9 s: eight bytes by 279.3 s, the ninth would come
        // after the five minutes.
        ChunkCase{"GreetingPastFiveMinutes", kOpening, OneByteThenSilence(399), false, "220 read"},
        // A reply's lines in separate reads, and two replies in one read.
        ChunkCase{"MultiLineReplyInPieces",
                  "220-mail.example\r\n220-second\r\n220 last\r\n250 hello\r\n",
                  {18, 0, 0, 3, 9, 0, 1, 100},
                  true,
                  ""},
        ChunkCase{"GreetingAndHeloReplyInOneRead", kOpening, {}, true, ""},
        ChunkCase{"ClosedBeforeTheBreak", "220 rea", {}, false, "220 rea"}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(SmtpReply, ClosedConnectionEndsTheWaitAtOnceWithoutQuit) {
    FakeMailClock clock;
    std::string written;
    CSmtpClient client(
        std::make_unique<ChunkedMailSocket>("", std::vector<std::size_t>{}, &written), clock);
    EXPECT_FALSE(client.Connect("192.0.2.1", kSmtpPort));
    EXPECT_EQ(clock.Sleeps(), 0);
    EXPECT_EQ(client.GetFailure(),
              "The server closed the connection while waiting for the server's greeting");
    EXPECT_EQ(written, "");
}

// The limit of each wait is its own: the end of the data may take ten
// minutes, its start two, and the status counts the seconds of a slow one.
TEST(SmtpReply, EachStepWaitsItsOwnLimitAndCountsTheSeconds) {
    const struct {
        SmtpWait wait;
        int withinSeconds;  // still answered after this long
        int pastSeconds;    // given up after this long
        const char* what;
    } cases[] = {{SmtpWait::Greeting, 299, 301, "the server's greeting"},
                 {SmtpWait::Sender, 299, 301, "the server to accept the sender"},
                 {SmtpWait::DataStart, 119, 121, "the server to take the message"},
                 {SmtpWait::DataEnd, 599, 601, "the server to accept the message"},
                 {SmtpWait::Other, 299, 301, "the server's answer"}};
    for (const auto& c : cases) {
        for (int seconds : {c.withinSeconds, c.pastSeconds}) {
            // Silence for `seconds` (100 ms a poll), then the reply whole.
            std::vector<std::size_t> chunks(static_cast<std::size_t>(seconds) * 10, 0);
            chunks.push_back(100);
            FakeMailClock clock;
            auto socket = std::make_unique<ChunkedMailSocket>("250 ok\r\n", chunks, nullptr);
            socket->Create();
            CSmtpClient client(std::move(socket), clock);
            std::vector<std::string> lines;
            client.SetWaiting([&](const std::string& line) { lines.push_back(line); });
            const bool answered = client.ReadReply(250, c.wait);
            EXPECT_EQ(answered, seconds == c.withinSeconds) << c.what << " " << seconds;
            if (!answered) {
                EXPECT_EQ(client.GetFailure(), "No answer within " +
                                                   std::to_string(c.withinSeconds + 1) +
                                                   " seconds while waiting for " + c.what);
            }
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), std::string("Waiting for ") + c.what + "\xE2\x80\xA6 1 s");
            EXPECT_EQ(lines.back(), std::string("Waiting for ") + c.what + "\xE2\x80\xA6 " +
                                        std::to_string(answered ? seconds : c.withinSeconds + 1) +
                                        " s");
        }
    }
}

}  // namespace
}  // namespace vellox
