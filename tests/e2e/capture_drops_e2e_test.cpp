// Frames the kernel could not keep for a live capture are counted, not
// lost in silence: a bounded burst sent while the monitor is stopped
// overruns a 1 MB ring, and afterwards every frame the kernel took is
// either one the rules saw or one counted as dropped, and the count is said,
// also when the monitor stops before the next drop line was due.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/event_suite.h"
#include "e2e/program_run.h"
#include "fakes/machine_needs.h"

namespace {

using namespace e2e;

unsigned long long Field(const std::string& event, const std::string& name) {
    const std::size_t at = event.find("\"" + name + "\":");
    if (at == std::string::npos) return 0;
    return std::stoull(event.substr(at + name.size() + 3));
}

TEST(CaptureDrops, ABurstThatOverrunsATinyRingIsCountedToTheFrame) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    VELLOX_NEED_PROGRAMS("ip", "trafgen");
    WorkFolder work;
    const std::string lab = kSource + "/tests/e2e/lab.sh";
    const std::string name = "vx" + std::to_string(getpid() % 100000) + "d94";
    ASSERT_EQ(RunProgram({lab, "up", name, "94"}, work.path()).exitCode, 0);
    struct Down {
        ~Down() { RunProgram({lab, "down", name}, dir); }
        std::string lab, name;
        fs::path dir;
    } down{lab, name, work.path()};

    // 60-byte frames for another host of the segment: nothing in the
    // station answers them, so the sender's count is the whole traffic.
    constexpr int kSent = 60000;
    const fs::path frame = work.path() / "short.cfg";
    std::ofstream(frame) << "{ 0x02, 0x00, 0x0a, 0xc8, 0x5e, 0x09,  0x02, 0x00, 0x0a, 0xc8, 0x5e, "
                            "0x01,  0x08, 0x00,  0x45, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x40, 0x00, "
                            "0x40, 0x11, csumip(14, 33),  10, 200, 94, 1,  10, 200, 94, 9,  0x04, "
                            "0x00, 0x00, 0x09, 0x00, 0x1a, 0x00, 0x00,  fill(0x41, 18) }\n";

    // Said once a second while it lasts; and said at the stop when the
    // burst came after the last line of a minute's span.
    const struct {
        const char* name;
        const char* dropLineSeconds;
        int waitMs;
    } cases[] = {{"each-second", "1", 2500}, {"at-the-stop", "60", 300}};
    for (const auto& c : cases) {
        const fs::path dir = work.path() / c.name;
        const fs::path settings = dir / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(settings);
        std::ofstream(settings / "Advanced") << "CaptureRing=1\n";
        const pid_t monitor =
            Spawn({"ip", "netns", "exec", name + "-s", kMonitor, "--interface", name + "-s", "--json",
                   "events.json", "--stats-interval", "1", "--drop-line-interval", c.dropLineSeconds},
                  dir, {"XDG_CONFIG_HOME=" + (dir / "config").string()});
        for (int i = 0; i < 200 && ReadFile(dir / "events.json").find("\"stats\"") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(monitor, SIGSTOP);
        Outcome burst = RunProgram({"ip", "netns", "exec", name + "-a", "trafgen", "--dev", name + "-a",
                                    "--conf", frame.string(), "-n", std::to_string(kSent), "-P", "1"},
                                   work.path() / (std::string(c.name) + "-burst"), 30);
        kill(monitor, SIGCONT);
        ASSERT_EQ(burst.exitCode, 0) << burst.err;
        // The ring is emptied, the counters read (once a second) and the drops said.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        kill(monitor, SIGTERM);
        ASSERT_EQ(Reap(monitor, 20), 0) << c.name << ": " << ReadFile(dir / "stderr");

        const std::vector<std::string> events = Lines(ReadFile(dir / "events.json"));
        ASSERT_FALSE(events.empty());
        const std::string& last = events.back();
        const unsigned long long seen = Field(last, "frames");
        const unsigned long long captured = Field(last, "captured");
        const unsigned long long dropped = Field(last, "dropped_kernel");
        EXPECT_GT(dropped, static_cast<unsigned long long>(kSent / 2)) << c.name << ": " << last;
        EXPECT_EQ(seen + dropped, captured) << c.name << ": " << last;
        // Beside the burst only the station's own few link-local frames.
        EXPECT_GE(captured, static_cast<unsigned long long>(kSent)) << c.name << ": " << last;
        EXPECT_LE(captured, static_cast<unsigned long long>(kSent + 40)) << c.name << ": " << last;

        // The person watching is told, in lines that add up to the count.
        const std::string text = ReadFile(dir / "stdout");
        unsigned long long said = 0;
        for (std::size_t at = text.find("Capture dropped "); at != std::string::npos;
             at = text.find("Capture dropped ", at + 1)) {
            said += std::stoull(text.substr(at + 16));
        }
        EXPECT_EQ(said, dropped) << c.name << ": " << text;
    }
}

}  // namespace
