// vellox-monitor's capture input as a program: a stop request while a
// FIFO or standard input stalls inside the capture's header, and a record
// whose time stamp does not fit. Needs no root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/program_run.h"
#include "fakes/capture_file_bytes.h"

namespace {

using namespace e2e;
using vellox::testing::CaptureBytes;

const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
const std::string kStation = "02:00:0a:c8:4d:02";

std::vector<std::uint8_t> SomeFrame() { return std::vector<std::uint8_t>(60, 0x11); }

// A writer that sends part of a header and then says nothing: SIGTERM
// (or SIGINT) ends the monitor within a second, with code 1 and the reason.
TEST(CaptureInput, StopWhileTheHeaderStallsEndsTheRunAtOnce) {
    CaptureBytes ng;
    ng.Section().Interface(1).Packet(0, 0, SomeFrame());
    CaptureBytes classic;
    classic.Classic(0xa1b2c3d4).Record(0, 0, SomeFrame());
    struct Case {
        const char* name;
        std::string head;  // what the writer sends before it stalls
        bool standardInput;
        int signal;
    };
    const Case cases[] = {
        {"pcapng, 40 bytes, FIFO", ng.file.substr(0, 40), false, SIGTERM},
        {"pcapng, 40 bytes, standard input", ng.file.substr(0, 40), true, SIGTERM},
        {"pcap, 10 bytes, FIFO", classic.file.substr(0, 10), false, SIGINT},
        {"pcap, 10 bytes, standard input", classic.file.substr(0, 10), true, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        const fs::path fifo = work.path() / "capture.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string file = c.standardInput ? "-" : fifo.string();
        const pid_t monitor =
            Spawn({kMonitor, "--read", file, "--station", kStation}, work.path(),
                  {"XDG_CONFIG_HOME=" + (work.path() / "config").string()},
                  c.standardInput ? fifo : fs::path());
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, c.head.data(), c.head.size()),
                  static_cast<ssize_t>(c.head.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // inside the header now
        const auto signalled = std::chrono::steady_clock::now();
        kill(monitor, c.signal);
        const int code = Reap(monitor, 10);
        const auto took = std::chrono::steady_clock::now() - signalled;
        close(writer);
        EXPECT_EQ(code, 1) << ReadFile(work.path() / "stderr");
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_NE(ReadFile(work.path() / "stderr").find("stopped while reading the capture's header"),
                  std::string::npos)
            << ReadFile(work.path() / "stderr");
    }
}

// A time stamp of 1.7e14 seconds (a pcapng interface counting whole
// seconds): the frames before it are played, then the run ends with code 2
// and names the record.
TEST(CaptureInput, StampOutOfRangeEndsTheReadWithCodeTwoAndTheRecordNumber) {
    WorkFolder work;
    CaptureBytes bytes;
    bytes.Section().Interface(1, 0).Packet(0, 1, SomeFrame()).Packet(0, 2, SomeFrame());
    bytes.Packet(0, 170000000000000ull, SomeFrame()).Packet(0, 3, SomeFrame());
    std::ofstream(work.path() / "stamps.pcapng", std::ios::binary) << bytes.file;
    const Outcome outcome = RunProgram(
        {kMonitor, "--read", (work.path() / "stamps.pcapng").string(), "--station", kStation},
        work.path());
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    EXPECT_NE(outcome.out.find("record 3 is damaged: its time stamp is out of range"),
              std::string::npos)
        << outcome.out;
}

}  // namespace
