// vellox-monitor --serve as the desktop window runs it: the window's end of
// a socket pair, the capture on a veth pair while nmap scans from the other
// namespace. The reports arrive as messages within a second of their frames,
// the process gives up every right once it captures, and it ends on the
// window's stop or when the window's end closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program_run.h"
#include "fakes/machine_needs.h"
#include "report/MonitorMessages.h"

namespace {

using namespace e2e;
using Clock = std::chrono::system_clock;

const std::string kSource = VELLOX_SOURCE_DIR;
const std::string kMonitor = VELLOX_MONITOR_PROGRAM;
const std::string kLab = kSource + "/tests/e2e/lab.sh";
const std::string kAttacks = kSource + "/tests/e2e/attacks.sh";

struct Received {
    vellox::MonitorMessage message;
    std::int64_t atMicros = 0;  // wall-clock time of its arrival
};

class ServedMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        if (!vellox::testing::HasProgram("ip")) GTEST_SKIP() << "needs ip (iproute2) in PATH";
        name_ = "vx" + std::to_string(getpid() % 100000) + "v";
        ASSERT_EQ(RunProgram({kLab, "up", name_, std::to_string(kLabNumber)}, work_.path()).exitCode,
                  0);
        labUp_ = true;
        const fs::path profile = work_.path() / "config" / "Brisovan Corp." / "Vellox";
        fs::create_directories(profile);
        std::ofstream(profile / "Settings") << "ReportLimit=0\n";
    }
    void TearDown() override {
        if (window_ >= 0) ::close(window_);
        if (reader_.joinable()) reader_.join();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (labUp_) RunProgram({kLab, "down", name_}, work_.path());
    }

    // Starts the capture process in the station's namespace, the way the
    // window does (as root, or as nobody without any right, from a copy
    // nobody can reach), and waits until it receives (unless `receives` is false).
    void Serve(bool asNobody = false, bool receives = true) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const std::string config = "XDG_CONFIG_HOME=" + (work_.path() / "config").string();
        std::vector<std::string> argv = {"ip", "netns", "exec", name_ + "-s"};
        std::string program = kMonitor;
        if (asNobody) {
            chmod(work_.path().c_str(), 0755);
            program = (work_.path() / "vellox-monitor").string();
            fs::copy_file(kMonitor, program);
            // setpriv still holds root's rights when it starts a program: the
            // shell it starts does the exec as nobody.
            argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "/bin/sh", "-c", "exec \"$0\" \"$@\""});
        }
        argv.insert(argv.end(), {program, "--serve", "3", "--interface", name_ + "-s"});
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pair[1], 3);
            if (chdir(work_.path().c_str()) != 0) _exit(126);
            putenv(const_cast<char*>(config.c_str()));
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        ::close(pair[1]);
        window_ = pair[0];
        reader_ = std::thread([this] { Read(); });
        if (asNobody || !receives) return;
        ASSERT_TRUE(WaitFor([this] { return HasLine("Allocated 23220 bytes for buffer"); }, 5))
            << AllLines();
    }
    void Read() {
        vellox::MonitorMessageDecoder decoder;
        char buffer[8192];
        for (;;) {
            const ssize_t n = recv(window_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                         Clock::now().time_since_epoch())
                                         .count();
            decoder.Feed(buffer, static_cast<std::size_t>(n));
            Received got;
            std::string error;
            while (decoder.Next(got.message, error) == vellox::MonitorMessageDecoder::Result::Message) {
                got.atMicros = now;
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(got);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    template <typename Test>
    bool WaitFor(Test test, int seconds) {
        for (int i = 0; i < seconds * 50; ++i) {
            if (test()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return test();
    }
    std::vector<Received> Messages(vellox::MonitorMessageKind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Received> found;
        for (const Received& r : received_) {
            if (r.message.kind == kind) found.push_back(r);
        }
        return found;
    }
    bool HasLine(const std::string& text) { return AllLines().find(text) != std::string::npos; }
    std::string AllLines() {
        std::string all;
        for (const Received& r : Messages(vellox::MonitorMessageKind::Lines)) {
            for (const std::string& line : r.message.lines) all += line + "\n";
        }
        return all;
    }
    bool Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    void Send(vellox::MonitorMessageKind kind) {
        vellox::MonitorMessage message;
        message.kind = kind;
        const std::string frame = vellox::EncodeMonitorMessage(message);
        ASSERT_EQ(send(window_, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    }

    static constexpr int kLabNumber = 96;
    WorkFolder work_;
    std::string name_;
    bool labUp_ = false;
    pid_t pid_ = -1;
    int window_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Received> received_;
    bool closed_ = false;
};

TEST_F(ServedMonitor, ScanReportsReachTheWindowWithinASecondAndTheStopEndsIt) {
    VELLOX_NEED_PROGRAMS("nmap");
    Serve();
    if (HasFatalFailure()) return;
    // Receiving, and using no right any more in any of its threads (the
    // capturing one keeps the capture right permitted only, to reopen).
    EXPECT_EQ(RightsHeld(pid_, /*capturingThread=*/true), std::vector<std::string>{});
    Outcome scan = RunProgram({kAttacks, name_, std::to_string(kLabNumber), "scans"}, work_.path(), 90);
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    ASSERT_TRUE(WaitFor([this] { return !Messages(vellox::MonitorMessageKind::Attack).empty(); }, 2));
    // On a busy machine the capture process may still be taking the scan's
    // frames when nmap ends: its counters say when it has seen them.
    const auto packetsSeen = [this] {
        const std::vector<Received> counters = Messages(vellox::MonitorMessageKind::Counters);
        return counters.empty() ? 0u : counters.back().message.packets;
    };
    EXPECT_TRUE(WaitFor([&] { return packetsSeen() > 80u; }, 3)) << packetsSeen();
    // The capture takes frames a block at a time (up to its block time-out
    // late), so the last of the scan's reports may still be on their way:
    // taken once neither the frame count nor the reports have grown for a
    // while.
    std::size_t seenBefore = 0;
    auto steadySince = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::size_t seen =
                packetsSeen() + Messages(vellox::MonitorMessageKind::Attack).size();
            const auto now = std::chrono::steady_clock::now();
            if (seen != seenBefore) {
                seenBefore = seen;
                steadySince = now;
            }
            return now - steadySince >= std::chrono::milliseconds(300);
        },
        3));
    const std::vector<Received> attacks = Messages(vellox::MonitorMessageKind::Attack);
    // The refusals' reports, and the scan's record with its account: the two
    // nmap runs are one scan, not over when the window stops the capture.
    std::size_t scanRecords = 0;
    for (const Received& r : attacks) {
        if (vellox::IsScanRecord(r.message.event.type)) {
            ++scanRecords;
            EXPECT_EQ(r.message.event.type, vellox::AttackSynScan);
            EXPECT_NE(r.message.event.scanDetail.find("going on"), std::string::npos)
                << r.message.event.scanDetail;
        } else {
            EXPECT_EQ(r.message.event.type, vellox::AttackPortScan);
        }
        EXPECT_EQ(r.message.event.HackerAddress().Text(), "10.200.96.1");
        EXPECT_LT(r.atMicros - r.message.event.frameTimeMicros, 1000000);
    }
    EXPECT_EQ(scanRecords, 1u);

    const auto asked = std::chrono::steady_clock::now();
    Send(vellox::MonitorMessageKind::Stop);
    ASSERT_TRUE(WaitFor([this] { return Closed(); }, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    const std::vector<Received> stopped = Messages(vellox::MonitorMessageKind::Stopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].message.code, 0);
    EXPECT_EQ(Reap(pid_, 2), 0);
    pid_ = -1;
    // The process wrote vellox.log in its folder: one record per report.
    const std::string log = ReadFile(work_.path() / "vellox.log");
    std::size_t records = 0;
    for (std::size_t at = 0; (at = log.find("Type of attack: ", at)) != std::string::npos; ++at) {
        ++records;
    }
    EXPECT_EQ(records, attacks.size());
}

TEST_F(ServedMonitor, AClosedWindowEndStopsTheCaptureProcess) {
    Serve();
    if (HasFatalFailure()) return;
    ::shutdown(window_, SHUT_WR);
    EXPECT_EQ(Reap(pid_, 2), 0) << AllLines();
    pid_ = -1;
}

TEST_F(ServedMonitor, WithoutTheRightTheWindowGetsTheBoxThatSaysSo) {
    VELLOX_NEED_PROGRAMS("setpriv");
    Serve(/*asNobody=*/true);
    ASSERT_TRUE(WaitFor([this] { return Closed(); }, 5)) << AllLines();
    const std::vector<Received> boxes = Messages(vellox::MonitorMessageKind::Error);
    ASSERT_EQ(boxes.size(), 1u) << AllLines();
    EXPECT_EQ(boxes[0].message.lines[1], "Error");
    EXPECT_EQ(boxes[0].message.lines[0].rfind("vellox-monitor is not allowed to capture: it lacks "
                                              "the capture right (CAP_NET_RAW).", 0),
              0u)
        << boxes[0].message.lines[0];
    // The window's log gets the Linux words after the failure's own line.
    const std::string all = AllLines();
    const std::string failed = "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS\n";
    EXPECT_NE(all.find(failed +
                       "Capturing needs the capability cap_net_raw: run vellox-monitor as a "
                       "member of the group vellox once scripts/grant-capture.sh has granted it "
                       "(cap_net_raw=ep), or as root"),
              std::string::npos)
        << all;
    const std::vector<Received> stopped = Messages(vellox::MonitorMessageKind::Stopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].message.code, 1);
    EXPECT_EQ(Reap(pid_, 2), 1);
    pid_ = -1;
}

// A headless monitor of the interface already writes this folder's
// vellox.log: the window's capture process says so and captures nothing.
TEST_F(ServedMonitor, AMonitorOfTheInterfaceInTheFolderKeepsTheCaptureProcessOut) {
    const fs::path dir = work_.path() / "headless";
    fs::create_directories(dir);
    const pid_t headless = Spawn({"sh", "-c",
                                  "cd '" + work_.path().string() + "' && exec ip netns exec " +
                                      name_ + "-s " + kMonitor + " --interface " + name_ + "-s"},
                                 dir);
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(dir / "stdout").find("Allocated 23220 bytes for buffer") != std::string::npos;
    }, 5)) << ReadFile(dir / "stderr");
    Serve(/*asNobody=*/false, /*receives=*/false);
    ASSERT_TRUE(WaitFor([this] { return Closed(); }, 5)) << AllLines();
    EXPECT_EQ(AllLines(), "vellox-monitor: another monitor (process " + std::to_string(headless) +
                              ") already watches " + name_ + "-s in this folder; stop it, or "
                              "start this one in another folder\n");
    const std::vector<Received> stopped = Messages(vellox::MonitorMessageKind::Stopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].message.code, 5);
    EXPECT_EQ(Reap(pid_, 2), 5);
    pid_ = -1;
    kill(headless, SIGTERM);
    EXPECT_EQ(Reap(headless, 5), 0);
}

// The headless monitor (the system service) with a window socket: a window
// of the vellox group attaches and gets the reports as from its own process.
TEST_F(ServedMonitor, AWindowAttachesToTheServiceOnItsAdapter) {
    VELLOX_NEED_PROGRAMS("nmap", "setpriv");
    if (getgrnam("vellox") == nullptr) {
        ASSERT_EQ(RunProgram({"groupadd", "--system", "vellox"}, work_.path()).exitCode, 0);
    }
    const fs::path socketPath = work_.path() / "windows";
    const fs::path dir = work_.path() / "service";
    fs::create_directories(dir);
    // In the group vellox, as the service unit runs it.
    pid_ = Spawn({"ip", "netns", "exec", name_ + "-s", "setpriv", "--groups=vellox", kMonitor,
                  "--interface", name_ + "-s", "--window-socket", socketPath.string()},
                 dir, {"XDG_CONFIG_HOME=" + (work_.path() / "config").string()});
    ASSERT_TRUE(WaitFor([&] {
        return ReadFile(dir / "stdout").find("Allocated 23220 bytes for buffer") != std::string::npos;
    }, 5)) << ReadFile(dir / "stderr");
    struct stat info {};
    ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, getgrnam("vellox")->gr_gid);

    window_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.string().size() + 1);
    ASSERT_EQ(connect(window_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    reader_ = std::thread([this] { Read(); });
    ASSERT_TRUE(WaitFor([&] { return HasLine("Attached to the vellox-monitor service on " + name_ +
                                             "-s."); }, 2));
    Outcome scan = RunProgram({kAttacks, name_, std::to_string(kLabNumber), "scans"}, work_.path(), 90);
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    ASSERT_TRUE(WaitFor([this] { return !Messages(vellox::MonitorMessageKind::Attack).empty(); }, 2));
    for (const Received& r : Messages(vellox::MonitorMessageKind::Attack)) {
        EXPECT_EQ(r.message.event.HackerAddress().Text(), "10.200.96.1");
        EXPECT_LT(r.atMicros - r.message.event.frameTimeMicros, 1000000);
    }
    EXPECT_FALSE(Messages(vellox::MonitorMessageKind::Counters).empty());
    // The service goes on when the window leaves, and takes its socket file with it at the end.
    ::shutdown(window_, SHUT_RDWR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(kill(pid_, 0), 0);
    kill(pid_, SIGTERM);
    EXPECT_EQ(Reap(pid_, 2), 0);
    pid_ = -1;
    EXPECT_FALSE(fs::exists(socketPath));
}

}  // namespace
