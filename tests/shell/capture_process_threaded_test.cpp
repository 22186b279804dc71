// The window's side of the capture process against stand-in capture
// programs: what the user is told when it cannot be started, ends on its own
// or sends damage, and that a process that ignores the stop is ended within
// the stop's time limit. (No window needed: the process is driven the way
// the main window's monitor thread drives it.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/capture_RecordingTarget.h"
#include "fakes/report_recording_sink.h"
#include "report/MonitorMessages.h"
#include "shell/CaptureProcess.h"
#include "shell/CaptureWordsExplained.h"

using namespace vellox;

namespace {

namespace fs = std::filesystem;

class Host : public MonitorHost {
  public:
    std::string AdapterKey() override { return "eth9"; }
    ReportTarget& Reports() override { return target; }
    vellox::testing::RecordingTarget target;
};

class CaptureProcessTest : public ::testing::Test {
  protected:
    CaptureProcessTest() {
        char pattern[] = "/tmp/vellox-capture-process-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    ~CaptureProcessTest() override { fs::remove_all(folder_); }
    // A stand-in capture program: a shell script of `body`, with `mode`.
    std::string Program(const std::string& body, mode_t mode = 0755) {
        const fs::path path = folder_ / "vellox-monitor";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), mode);
        return path.string();
    }
    fs::path folder_;
};

TEST_F(CaptureProcessTest, WhatTheUserIsToldWhenTheCaptureDoesNotRun) {
    struct Case {
        const char* name;
        std::string body;
        mode_t mode;
        bool present;
        std::string line;  // {P}: the program's path
        bool box;
    };
    const std::vector<Case> cases = {
        // 0750 root:vellox for someone outside the group: exec is refused.
        {"may not run", "exit 0", 0640, true,
         "{P} is not allowed to capture: add yourself to the vellox group: "
         "sudo usermod -aG vellox $USER, then log in again",
         true},
        {"missing", "", 0755, false, "The capture program {P} is missing: network monitoring is off.",
         false},
        {"ends on its own", "exit 3", 0755, true,
         "The capture program ended unexpectedly (exit code 3): network monitoring is off. OK in "
         "File > Options starts it again.",
         false},
        {"killed", "kill -9 $$", 0755, true,
         "The capture program ended unexpectedly (killed by signal 9): network monitoring is off. "
         "OK in File > Options starts it again.",
         false},
        // Stopped (code 0) without being asked: a stop signal sent to it alone.
        {"stops by itself",
         "printf '\\006\\000\\000\\000\\001\\006\\000\\000\\000\\000' >&3", 0755, true,
         "The capture program stopped by itself: network monitoring is off. OK in File > Options "
         "starts it again.",
         false},
        // A frame longer than any message: refused before anything is read into it.
        {"sends damage", "printf '\\377\\377\\377\\377' >&3; exec sleep 30", 0755, true,
         "The capture program sent a message of 4294967295 bytes: network monitoring is off.",
         false},
    };
    for (const Case& c : cases) {
        std::string program = Program(c.body, c.mode);
        if (!c.present) {
            fs::remove(program);
        }
        std::string line = c.line;
        if (const std::size_t at = line.find("{P}"); at != std::string::npos) {
            line.replace(at, 3, program);
        }
        Host host;
        vellox::testing::RecordingSink display;
        CaptureProcess capture(program);
        capture.Prepare();
        const auto start = std::chrono::steady_clock::now();
        capture.Run(host, display);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(host.target.Lines(), std::vector<std::string>{line}) << c.name;
        EXPECT_EQ(host.target.Errors().size(), c.box ? 1u : 0u) << c.name;
        EXPECT_TRUE(capture.StopAcknowledged()) << c.name;
    }
}

TEST_F(CaptureProcessTest, AProcessThatIgnoresTheStopIsEndedWithinItsTimeLimit) {
    // Records its command line, then reads its channel and never stops.
    const std::string program =
        Program("echo \"$@\" > \"$(dirname \"$0\")/args\"; exec cat <&3 >/dev/null");
    Host host;
    vellox::testing::RecordingSink display;
    CaptureProcess capture(program);
    capture.Prepare();
    std::thread monitor([&] { capture.Run(host, display); });
    for (int i = 0; i < 200 && !fs::exists(folder_ / "args"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture.RequestStop());
    while (!capture.StopAcknowledged()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    monitor.join();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(4));
    std::ifstream args(folder_ / "args");
    std::string line;
    std::getline(args, line);
    EXPECT_EQ(line, "--serve 3 --interface eth9");
    // A stop the user asked for is no unexpected end.
    EXPECT_EQ(host.target.Lines(), std::vector<std::string>{});
    EXPECT_FALSE(capture.RequestStop());
}

TEST_F(CaptureProcessTest, ThePacketCountGoesOnOverARestart) {
    // Counters (N packets, 15 buffers free), then the end of a stop.
    auto counting = [this](int packets) {
        return Program("printf '\\012\\000\\000\\000\\001\\004\\" +
                       std::to_string(packets / 64) + std::to_string(packets / 8 % 8) +
                       std::to_string(packets % 8) +
                       "\\000\\000\\000\\017\\000\\000\\000"
                       "\\006\\000\\000\\000\\001\\006\\000\\000\\000\\000' >&3");
    };
    Host host;
    vellox::testing::RecordingSink display;
    CaptureProcess capture(counting(5));
    const MonitorBinding binding = capture.Binding();
    // Each run stops as the window's stop asks it to.
    capture.Prepare();
    capture.RequestStop();
    capture.Run(host, display);
    EXPECT_EQ(binding.packetsProcessed->load(), 5u);
    EXPECT_EQ(binding.buffersFree->load(), 0);  // none once it has ended
    counting(3);
    capture.Prepare();
    capture.RequestStop();
    capture.Run(host, display);
    EXPECT_EQ(binding.packetsProcessed->load(), 8u);
    EXPECT_EQ(host.target.Lines(), std::vector<std::string>{});
}

// A service's window socket in `folder`/eth9 that greets each window, sends
// counters and then, when `endsItself`, goes away.
class FakeService {
  public:
    FakeService(const fs::path& folder, bool endsItself) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "eth9").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        listen(listener_, 1);
        thread_ = std::thread([this, endsItself] {
            const int window = accept(listener_, nullptr, nullptr);
            MonitorMessage hello;
            hello.lines = {"Attached to the vellox-monitor service on eth9."};
            MonitorMessage counters;
            counters.kind = MonitorMessageKind::Counters;
            counters.packets = 42;
            counters.buffersFree = 15;
            const std::string frames = EncodeMonitorMessage(hello) + EncodeMonitorMessage(counters);
            send(window, frames.data(), frames.size(), MSG_NOSIGNAL);
            char scrap[64];
            // Until the window lets go, or at once when it ends by itself.
            while (!endsItself && recv(window, scrap, sizeof scrap, 0) > 0) {
            }
            close(window);
        });
    }
    ~FakeService() {
        thread_.join();
        close(listener_);
    }

  private:
    int listener_ = -1;
    std::thread thread_;
};

TEST_F(CaptureProcessTest, AServiceOnTheAdapterIsAttachedInsteadOfAProcessOfItsOwn) {
    for (const bool endsItself : {false, true}) {
        fs::remove(folder_ / "eth9");
        // Were the program started, its record would show.
        const std::string program = Program("echo started > \"$(dirname \"$0\")/args\"");
        FakeService service(folder_, endsItself);
        Host host;
        vellox::testing::RecordingSink display;
        CaptureProcess capture(program, folder_.string());
        const MonitorBinding binding = capture.Binding();
        capture.Prepare();
        std::thread monitor([&] { capture.Run(host, display); });
        for (int i = 0; i < 200 && binding.packetsProcessed->load() != 42u; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(binding.packetsProcessed->load(), 42u);
        if (!endsItself) {
            EXPECT_TRUE(capture.RequestStop());
            while (!capture.StopAcknowledged()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        monitor.join();
        std::vector<std::string> lines = {"Attached to the vellox-monitor service on eth9."};
        if (endsItself) {
            lines.push_back("The vellox-monitor service on eth9 has ended: network monitoring is "
                            "off. OK in File > Options starts it again.");
        }
        EXPECT_EQ(host.target.Lines(), lines) << endsItself;
        EXPECT_FALSE(fs::exists(folder_ / "args"));
    }
}

}  // namespace

// A capture program that lacked the right: the design's line about the
// promiscuous mode is followed by one plain line that names what to grant,
// also when the program ends right after it; one that says so itself in the
// next line is not explained twice.
TEST(CaptureWordsExplained, ThePlainLineComesAfterTheTermOnce) {
    const std::string oid = "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS";
    const std::string prog = "/opt/vellox/vellox-monitor";
    const std::string rights =
        "That is: the adapter could not be switched to promiscuous mode (receiving every frame on "
        "the network), because /opt/vellox/vellox-monitor lacks the right to capture. Grant it "
        "cap_net_raw and make yourself a member of the group vellox (sudo "
        "scripts/grant-capture.sh /opt/vellox does the first, sudo usermod -aG vellox $USER the "
        "second), then log out and in again.";
    const std::string plain =
        "That is: the adapter could not be switched to promiscuous mode (receiving every frame on "
        "the network).";
    const std::string own = "Grant cap_net_raw to vellox-monitor: sudo scripts/grant-capture.sh";
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> batches;
        std::vector<std::string> shown;
    } cases[] = {
        {"refused, then the end",
         {{"eth9: socket: Operation not permitted"}, {oid}},
         {"eth9: socket: Operation not permitted", oid, rights}},
        {"refused, in one batch with the next line",
         {{"eth9: socket: Operation not permitted", oid, ""}},
         {"eth9: socket: Operation not permitted", oid, rights, ""}},
        {"another cause", {{oid}}, {oid, plain}},
        {"the program explains itself",
         {{"eth9: socket: Operation not permitted", oid}, {own}},
         {"eth9: socket: Operation not permitted", oid, own}},
        {"other lines pass as they are",
         {{"Adapter name: eth9", "Starting network monitoring"}},
         {"Adapter name: eth9", "Starting network monitoring"}},
    };
    for (const Case& c : cases) {
        vellox::testing::RecordingTarget window;
        CaptureWordsExplained explained(window, prog);
        for (const auto& batch : c.batches) explained.AddLines(batch.data(), batch.size());
        explained.Finish();
        EXPECT_EQ(window.Lines(), c.shown) << c.name;
    }
    // The program's box about the missing right counts as the refusal too.
    vellox::testing::RecordingTarget window;
    CaptureWordsExplained explained(window, prog);
    explained.ShowError(
        "vellox-monitor is not allowed to capture: it lacks the capture right "
        "(CAP_NET_RAW).",
        "Error");
    explained.AddLine(oid);
    explained.Finish();
    EXPECT_EQ(window.Lines(), (std::vector<std::string>{oid, rights}));
    EXPECT_EQ(window.Errors().size(), 1u);
}

// The same on the road from a capture program's channel to the window.
TEST_F(CaptureProcessTest, AMissingCaptureRightIsExplainedInTheWindow) {
    std::string frames;
    auto add = [&frames](MonitorMessage message) { frames += EncodeMonitorMessage(message); };
    MonitorMessage lines;
    lines.lines = {"eth9: socket: Operation not permitted",
                   "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS"};
    add(lines);
    MonitorMessage stopped;
    stopped.kind = MonitorMessageKind::Stopped;
    stopped.code = 1;
    add(stopped);
    const fs::path sent = folder_ / "frames";
    std::ofstream(sent, std::ios::binary) << frames;
    const std::string program = Program("cat '" + sent.string() + "' >&3");
    Host host;
    vellox::testing::RecordingSink display;
    CaptureProcess capture(program);
    capture.Prepare();
    capture.Run(host, display);
    const std::vector<std::string> shown = host.target.Lines();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
    EXPECT_EQ(shown[2].rfind("That is: the adapter could not be switched to promiscuous mode", 0),
              0u);
    EXPECT_NE(shown[2].find(program + " lacks the right to capture"), std::string::npos);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
