// The monitor thread and its receive loop on the scripted device: the
// start-up lines, the order frames are handed on in, the stop handshake and
// the fatal paths.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/FatalExit.h"
#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "capture/ReceiveLoop.h"
#include "engine/EngineServices.h"
#include "fakes/capture_FakePacketDriver.h"
#include "fakes/capture_RecordingTarget.h"
#include "fakes/report_recording_sink.h"
#include "report/ReportPipeline.h"

namespace vellox {
namespace {

using testing::FakeDriverScript;
using testing::RecordingTarget;

const std::string kTrailer =
    "\nVellox would not work properly.\nContact Brisovan: support@brisovan.example.com.";

// What the sink saw; written on the monitor thread, read after it has ended.
struct Handed {
    std::vector<std::uint8_t> first;  // first byte of each frame (the tests number them so)
    std::vector<int> lengths;
    std::vector<const std::uint8_t*> buffers;
    std::vector<std::int32_t> buffersFree;
};
Handed handed;
std::function<void()> onFrame;  // runs on the monitor thread after each frame
std::vector<int> fatalExits;

void RecordFrame(const std::uint8_t* frame, int length, std::int64_t, ReportTarget&) {
    handed.first.push_back(length > 0 ? frame[0] : 0xff);
    handed.lengths.push_back(length);
    handed.buffers.push_back(frame);
    handed.buffersFree.push_back(BuffersFree.load());
    if (onFrame) onFrame();
}

void RecordFatalExit(int code) { fatalExits.push_back(code); }

class Host : public MonitorHost {
  public:
    std::string AdapterKey() override { return "eth0"; }
    ReportTarget& Reports() override { return target; }
    RecordingTarget target;
};

std::vector<std::uint8_t> Frame(std::uint8_t number, std::size_t length = 60) {
    std::vector<std::uint8_t> frame(length, 0);
    frame[0] = number;
    return frame;
}

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script = std::make_shared<FakeDriverScript>();
        SetPacketDriverFactory(testing::FakeDriverFactory(script));
        SetFrameSink(&RecordFrame);
        SetFatalExitHandler(&RecordFatalExit);
        SetOperatingSystemCheck([] { return OsFamily::Capture; });
        handed = {};
        onFrame = nullptr;
        fatalExits.clear();
        PrepareMonitor();
    }
    void TearDown() override {
        if (thread.joinable()) {
            RequestMonitorStop();
            thread.join();
        }
        SetPacketDriverFactory(nullptr);
        SetFrameSink(nullptr);
        SetFatalExitHandler(nullptr);
        SetOperatingSystemCheck(nullptr);
        PrepareMonitor();
    }

    void Start() {
        thread = std::thread([this] { exitCode = MonitorThread(host); });
    }
    // The close handshake as the main window runs it, bounded for the test.
    bool CloseLikeTheWindow() {
        bool waited = RequestMonitorStop();
        for (int i = 0; waited && i < 500 && !MonitorStopAcknowledged(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return waited;
    }
    void Join() { thread.join(); }

    std::shared_ptr<FakeDriverScript> script;
    Host host;
    std::thread thread;
    int exitCode = -99;
};

const std::vector<std::string> kStartUpLines = {
    "Vellox v.1.8 build 0702",     "Back Orifice and NetBus protection.",        "",
    "Adapter name: eth0",          "Current network address: 00-a0-c9-12-34-56", "",
    "Starting network monitoring", "Allocated 23220 bytes for buffer",           "",
};

TEST_F(MonitorTest, FramesAreHandedOnOldestFirstAndBuffersArePostedAgainAtTheEnd) {
    // 18 frames at once: the first 15 fill the posted reads, the last three
    // land in the first three buffers once they have been posted again.
    for (int i = 0; i < 18; ++i) script->QueueFrame(Frame(static_cast<std::uint8_t>(i)));
    script->onDrained = [] { StopEvent.Set(); };
    Start();
    Join();

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(host.target.Lines(), kStartUpLines);
    ASSERT_EQ(handed.first.size(), 18u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(handed.first[i], i);
    EXPECT_EQ(handed.buffers[15], handed.buffers[0]);
    EXPECT_EQ(handed.buffers[16], handed.buffers[1]);
    EXPECT_EQ(handed.buffers[17], handed.buffers[2]);
    // Counted before each pass: none done, then the 14 still waiting to be handed on, ...
    EXPECT_EQ(handed.buffersFree[0], 15);
    EXPECT_EQ(handed.buffersFree[1], 1);
    EXPECT_EQ(handed.buffersFree[14], 14);
    // 15 first posts, then one per frame.
    EXPECT_EQ(script->postedReads.size(), 15u + 18u);
    EXPECT_EQ(script->closes, 1);
    EXPECT_EQ(script->eventsOpen, 0);
    EXPECT_FALSE(StopEvent.IsSet());
    EXPECT_TRUE(fatalExits.empty());
}

TEST_F(MonitorTest, FramesAreCutToTheReadSizeAndShortOnesArePassedAsTheyCame) {
    script->QueueFrame(Frame(1, 9000));
    script->QueueFrame(Frame(2, 14));
    script->QueueFrame({});
    script->onDrained = [] { StopEvent.Set(); };
    Start();
    Join();
    EXPECT_EQ(handed.lengths, (std::vector<int>{1514, 14, 0}));
}

TEST_F(MonitorTest, StopWithoutTrafficIsAcknowledgedAndEndsTheThread) {
    Start();
    for (int i = 0; i < 500 && !MonitorEverReceived(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(MonitorEverReceived());
    EXPECT_TRUE(CloseLikeTheWindow());
    EXPECT_TRUE(MonitorStopAcknowledged());
    Join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(StopEvent.IsSet());
    EXPECT_EQ(script->closes, 1);
    EXPECT_TRUE(handed.first.empty());
}

// The engine's clock for the quiet-line test: a second after the held reports.
std::time_t SecondAfterTheReports() { return testing::kStart / testing::kSecond + 1; }

// A quiet line still closes the report limits' second: a report held back
// in one second comes out when the receive loop waits in vain in a later
// one, without another frame or report.
TEST_F(MonitorTest, QuietLineClosesTheReportLimitsSecond) {
    testing::RecordingSink sink;
    ReportPipeline pipeline;
    pipeline.AddSink(sink);
    pipeline.SetLimit(1);
    pipeline.Submit(testing::Scan(testing::kScanner, testing::kStart));
    pipeline.Submit(testing::Scan(testing::Spoofed(1), testing::kStart + 5));
    // The first passes on the pipeline's thread; the second is held back.
    for (int i = 0; i < 300 && sink.Seen().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(sink.Seen().size(), 1u);
    SetEngineClocks(&SecondAfterTheReports, nullptr);
    host.target.UsePipeline(&pipeline);
    Start();
    for (int i = 0; i < 300 && sink.Seen().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sink.Seen(), (std::vector<std::string>{"scan 10.0.0.7", "scan 172.16.0.2"}));
    EXPECT_TRUE(CloseLikeTheWindow());
    Join();
    host.target.UsePipeline(nullptr);
    SetEngineClocks(nullptr, nullptr);
    EXPECT_TRUE(handed.first.empty());
}

TEST_F(MonitorTest, StopDuringAFrameIsAcknowledgedAfterTheFrameIsDone) {
    // The window asks while the monitor thread is still busy with a frame (a
    // report, an alert); the frame is finished first, then the stop is seen.
    script->QueueFrame(Frame(7));
    script->QueueFrame(Frame(8));
    std::atomic<bool> busy{false};
    std::atomic<bool> release{false};
    onFrame = [&] {
        busy = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    Start();
    while (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(RequestMonitorStop());
    EXPECT_FALSE(MonitorStopAcknowledged());
    release = true;
    for (int i = 0; i < 500 && !MonitorStopAcknowledged(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(MonitorStopAcknowledged());
    Join();
    EXPECT_EQ(handed.first, std::vector<std::uint8_t>{7});  // frame 8 waits in its buffer
}

TEST_F(MonitorTest, StopRequestedBeforeTheLoopStartsIsNotLost) {
    // The window closes while the thread has not reached the loop yet.
    EXPECT_TRUE(RequestMonitorStop());
    Start();
    for (int i = 0; i < 500 && !MonitorStopAcknowledged(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Join();
    EXPECT_TRUE(MonitorEverReceived());
    EXPECT_TRUE(MonitorStopAcknowledged());
    EXPECT_FALSE(StopEvent.IsSet());
}

struct RefusalCase {
    OsFamily family;
    const char* line;
    const char* linuxWords;  // how the line after it begins
};

class MonitorRefusalTest : public MonitorTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MonitorRefusalTest, RefusedSystemGetsItsLineInBothWordsAndACloseThatDoesNotWait) {
    static OsFamily family;
    family = GetParam().family;
    SetOperatingSystemCheck([] { return family; });
    Start();
    Join();
    EXPECT_EQ(exitCode, 0);
    std::vector<std::string> lines = host.target.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.back().rfind(GetParam().linuxWords, 0), 0u) << lines.back();
    lines.pop_back();
    EXPECT_EQ(lines,
              (std::vector<std::string>{kStartUpLines[0], kStartUpLines[1], "", GetParam().line}));
    EXPECT_EQ(script->opens, 0);
    EXPECT_TRUE(StopEvent.IsSet());
    EXPECT_FALSE(CloseLikeTheWindow());  // nothing to wait for
    EXPECT_TRUE(MonitorStopAcknowledged());
}

INSTANTIATE_TEST_SUITE_P(
    Families, MonitorRefusalTest,
    ::testing::Values(
        RefusalCase{OsFamily::NoCapture, "Network monitoring is not available under Windows NT",
                    "This Linux kernel is an emulation without packet sockets (Windows "
                    "Subsystem for Linux 1): nothing can be captured here"},
        RefusalCase{OsFamily::Other, "Vellox runs only on Win9x",
                    "Capturing needs a Linux kernel with packet sockets; this system is "}));

TEST_F(MonitorTest, FailedStartUpLeavesStopEventSignalledAndAPendingCloseEnds) {
    script->openError = kDriverErrorFileNotFound;
    // The window closes before the thread gets anywhere: it waits, and the
    // wait ends because the thread ends without ever receiving.
    EXPECT_TRUE(RequestMonitorStop());
    Start();
    Join();
    EXPECT_FALSE(MonitorEverReceived());
    EXPECT_TRUE(MonitorStopAcknowledged());
    ASSERT_EQ(host.target.Errors().size(), 1u);
}

TEST_F(MonitorTest, EarlyCloseWithThePlainEventIsAcknowledgedWhenTheStartFails) {
    // A window that only sets the event and waits for its reset.
    script->openError = kDriverErrorFileNotFound;
    StopEvent.Set();
    Start();
    for (int i = 0; i < 500 && StopEvent.IsSet(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(StopEvent.IsSet());
    Join();
    EXPECT_FALSE(MonitorEverReceived());
}

TEST_F(MonitorTest, FailedStartUpWithoutACloseLeavesStopEventSignalled) {
    script->openError = kDriverErrorFileNotFound;
    Start();
    Join();
    EXPECT_TRUE(StopEvent.IsSet());
    EXPECT_FALSE(CloseLikeTheWindow());  // nothing to wait for
}

TEST_F(MonitorTest, ReadThatFailsIsReportedAndHandedOnEmpty) {
    script->QueueFrame(Frame(1));
    script->QueueReadFailure(kDriverErrorGenFailure);
    script->QueueFrame(Frame(3));
    script->onDrained = [] { StopEvent.Set(); };
    Start();
    Join();
    EXPECT_EQ(handed.lengths, (std::vector<int>{60, 0, 60}));
    std::vector<std::string> lines = host.target.Lines();
    ASSERT_EQ(lines.size(), kStartUpLines.size() + 1);
    EXPECT_EQ(lines.back(), "Read failed in BeginReceiving(...). Error #31: cable pulled");
    EXPECT_FALSE(MonitorCaptureLost());
}

// An interface gone ends the loop: no read of it completes again. Without
// following the interface the thread ends there, unable to capture.
TEST_F(MonitorTest, ReadOfAnInterfaceGoneEndsTheLoopAsLost) {
    script->QueueFrame(Frame(1));
    script->QueueReadFailure(kDriverErrorDeviceNotConnected);
    script->QueueFrame(Frame(3));
    Start();
    Join();
    EXPECT_EQ(handed.lengths, (std::vector<int>{60}));
    EXPECT_EQ(host.target.Lines().back(),
              "Read failed in BeginReceiving(...). Error #1167: cable pulled");
    EXPECT_TRUE(MonitorCaptureLost());
    EXPECT_TRUE(StopEvent.IsSet());
    EXPECT_FALSE(CloseLikeTheWindow());  // nothing to wait for
}

struct FatalCase {
    const char* name;
    int eventsBeforeFailure;
    int waitsBeforeFailure;
    std::string box;
    std::size_t frames;
};

class MonitorFatalTest : public MonitorTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(MonitorFatalTest, FatalPathShowsItsBoxClosesTheDeviceAndEndsTheProcess) {
    const FatalCase& c = GetParam();
    script->eventsBeforeFailure = c.eventsBeforeFailure;
    script->waitsBeforeFailure = c.waitsBeforeFailure;
    for (int i = 0; i < 3; ++i) script->QueueFrame(Frame(static_cast<std::uint8_t>(i)));
    Start();
    Join();
    EXPECT_EQ(fatalExits, std::vector<int>{1});
    ASSERT_EQ(host.target.Errors().size(), 1u);
    EXPECT_EQ(host.target.Errors()[0].text, c.box + kTrailer);
    EXPECT_EQ(host.target.Errors()[0].caption, "Error");
    EXPECT_TRUE(StopEvent.IsSet());
    EXPECT_EQ(script->closes, 1);
    EXPECT_EQ(handed.first.size(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MonitorFatalTest,
    ::testing::Values(
        // Four events go to the start-up requests; the fifth read gets none.
        FatalCase{"NoEventWhilePosting", 4 + 4, -1,
                  "CreateEvent failed in ReceiveSingleBlock(...)!", 0},
        // All 15 reads posted, the first frame handed on, no event to post it again.
        FatalCase{"NoEventWhilePostingAgain", 4 + 15, -1,
                  "CreateEvent failed in ReceiveSingleBlock(...)!", 1},
        FatalCase{"WaitFails", -1, 2, "Wait failed in BeginReceiving(...).", 2}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vellox
