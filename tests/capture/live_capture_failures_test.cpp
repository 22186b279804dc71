// Live capture that cannot start, as the user meets it: no right to capture,
// an interface that is down, one that is not Ethernet. Each case runs in a
// child process with a network namespace of its own (and its own view of
// /sys), on a veth or tun interface the child makes there; nothing outside
// the namespace is touched.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/PacketRequests.h"
#include "fakes/capture_RecordingTarget.h"
#include "platform/PcapDriver.h"

namespace vellox {
namespace {

constexpr char kIp[] = "/usr/sbin/ip";
constexpr int kChildSeconds = 10;

struct StartOutcome {
    bool ran = false;  // the child reached the start-up
    int result = 0;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;  // "caption|text"
};

int RunIp(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(kIp)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(kIp, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child: a network namespace and a fresh /sys that shows its interfaces.
bool EnterOwnNetwork() {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    umount2("/sys", MNT_DETACH);
    return mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

struct ChildNetwork {
    std::vector<std::vector<std::string>> ipCommands;
    // Files of /sys/class/net/<key>/ shown with other contents (name, text).
    std::vector<std::pair<std::string, std::string>> claims;
    bool dropRights = false;  // become "nobody" before the start-up
};

void Put(int fd, char tag, const std::string& text) {
    std::string record = std::string(1, tag) + text + '\0';
    if (write(fd, record.data(), record.size()) < 0) _exit(3);
}

// Runs StartDriver on `key` with the live driver in a child set up as asked,
// and hands back its result, log-window lines and boxes.
StartOutcome StartInOwnNetwork(const ChildNetwork& setup, const std::string& key) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        alarm(kChildSeconds);  // a start-up that wrongly succeeds would receive forever
        if (!EnterOwnNetwork()) _exit(10);
        for (const auto& command : setup.ipCommands) {
            if (RunIp(command) != 0) _exit(11);
        }
        for (const auto& [name, text] : setup.claims) {
            const std::string fake = "/tmp/vellox-claim-" + std::to_string(getpid()) + "-" + name;
            std::ofstream(fake) << text << "\n";
            const std::string real = "/sys/class/net/" + key + "/" + name;
            const bool shown = mount(fake.c_str(), real.c_str(), nullptr, MS_BIND, nullptr) == 0;
            unlink(fake.c_str());
            if (!shown) _exit(12);
        }
        if (setup.dropRights &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(13);
        }
        SetPacketDriverFactory([] { return std::make_unique<PcapDriver>(); });
        testing::RecordingTarget target;
        const int result = StartDriver(key, target);
        Put(pipeFds[1], 'R', std::to_string(result));
        for (const std::string& line : target.Lines()) Put(pipeFds[1], 'L', line);
        for (const testing::ErrorBox& box : target.Errors()) {
            Put(pipeFds[1], 'B', box.caption + "|" + box.text);
        }
        _exit(0);
    }
    close(pipeFds[1]);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    StartOutcome outcome;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find('\0', at);
        if (end == std::string::npos) break;
        const std::string record = all.substr(at + 1, end - at - 1);
        switch (all[at]) {
            case 'R':
                outcome.ran = true;
                outcome.result = std::stoi(record);
                break;
            case 'L':
                outcome.lines.push_back(record);
                break;
            case 'B':
                outcome.boxes.push_back(record);
                break;
        }
        at = end + 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return outcome;
}

// Whether this machine lets a child make its own network namespace and /sys.
bool NamespacesWork() {
    pid_t child = fork();
    if (child == 0) _exit(EnterOwnNetwork() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LiveCaptureFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
        if (access(kIp, X_OK) != 0) GTEST_SKIP() << "needs ip (iproute2)";
        if (!NamespacesWork())
            GTEST_SKIP() << "network and mount namespaces are not permitted here";
    }
    // A veth pair inside the namespace, its station side up or not.
    static ChildNetwork Veth(bool up) {
        ChildNetwork setup;
        setup.ipCommands.push_back({"link", "add", "vx0", "type", "veth", "peer", "name", "vx1"});
        if (up) {
            setup.ipCommands.push_back({"link", "set", "vx1", "up"});
            setup.ipCommands.push_back({"link", "set", "vx0", "up"});
        }
        return setup;
    }
};

// What every start-up failure box ends with.
const std::string kTrailer =
    "\nVellox would not work properly.\nContact Brisovan: support@brisovan.example.com.";

TEST_F(LiveCaptureFailureTest, WithoutTheRightToCaptureTheUserIsToldWhy) {
    ChildNetwork setup = Veth(true);
    setup.dropRights = true;
    StartOutcome outcome = StartInOwnNetwork(setup, "vx0");
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, -1);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    // The box says what is missing and names the command that grants it.
    char self[4096];
    const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(size, 0);
    std::string folder(self, static_cast<std::size_t>(size));
    folder = folder.substr(0, folder.find_last_of('/'));
    EXPECT_EQ(outcome.boxes[0],
              "Error|vellox-monitor is not allowed to capture: it lacks the capture right "
              "(CAP_NET_RAW).\nGrant it once with this command, then start Vellox again:\n\n"
              "sudo setcap cap_net_raw=ep " +
                  folder + "/vellox-monitor\n\nEverything else in Vellox works meanwhile.");
    ASSERT_GE(outcome.lines.size(), 2u);
    const std::vector<std::string> last(outcome.lines.end() - 2, outcome.lines.end());
    EXPECT_EQ(last[0].rfind("vx0: ", 0), 0u) << last[0];
    EXPECT_NE(last[0].find("Operation not permitted"), std::string::npos) << last[0];
    EXPECT_EQ(last[1], "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
}

TEST_F(LiveCaptureFailureTest, AnInterfaceThatIsDownIsNamed) {
    StartOutcome outcome = StartInOwnNetwork(Veth(false), "vx0");
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, -1);
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0],
              "Error|VxD does not support the requested API. Error # 1167" + kTrailer);
    ASSERT_GE(outcome.lines.size(), 2u);
    const std::vector<std::string> last(outcome.lines.end() - 2, outcome.lines.end());
    EXPECT_EQ(last[0], "vx0: That device is not up");
    EXPECT_EQ(last[1], "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
}

// A tun interface is refused at the bind by its hardware type. One whose
// /sys entries claim an Ethernet type and address (as a driver might) gets as
// far as the start of capture, which then finds raw IP frames and refuses.
TEST_F(LiveCaptureFailureTest, AnInterfaceThatIsNotEthernetIsRefused) {
    if (access("/dev/net/tun", F_OK) != 0) GTEST_SKIP() << "needs /dev/net/tun";
    ChildNetwork setup;
    setup.ipCommands = {{"tuntap", "add", "dev", "vt0", "mode", "tun"},
                        {"link", "set", "vt0", "up"}};
    StartOutcome atBind = StartInOwnNetwork(setup, "vt0");
    ASSERT_TRUE(atBind.ran);
    EXPECT_EQ(atBind.result, -1);
    ASSERT_EQ(atBind.boxes.size(), 1u);
    EXPECT_EQ(atBind.boxes[0], "Error|Error binding adapter # 50." + kTrailer);
    EXPECT_EQ(atBind.lines,
              (std::vector<std::string>{"vt0 is not an Ethernet adapter (hardware type 65534)"}));

    setup.claims = {{"type", "1"}, {"address", "02:00:00:00:00:07"}};
    StartOutcome atStart = StartInOwnNetwork(setup, "vt0");
    ASSERT_TRUE(atStart.ran);
    EXPECT_EQ(atStart.result, -1);
    ASSERT_EQ(atStart.boxes.size(), 1u);
    EXPECT_EQ(atStart.boxes[0],
              "Error|VxD does not support the requested API. Error # 50" + kTrailer);
    ASSERT_GE(atStart.lines.size(), 2u);
    const std::vector<std::string> last(atStart.lines.end() - 2, atStart.lines.end());
    EXPECT_EQ(last[0], "vt0 does not deliver Ethernet frames");
    EXPECT_EQ(last[1], "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
}

}  // namespace
}  // namespace vellox
