// The headless monitor's socket for desktop windows: who may use it, and
// that every attached window gets the greeting, the counters and the reports
// while a window that leaves costs nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/app/monitor_window_socket.h"
#include "report/MonitorMessages.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

class WindowSocketTest : public ::testing::Test {
  protected:
    WindowSocketTest() {
        char pattern[] = "/tmp/vellox-window-socket-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    ~WindowSocketTest() override { fs::remove_all(folder_); }
    int Attach() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "eth9").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Every whole message waiting on `fd`.
    static std::vector<MonitorMessage> Waiting(int fd) {
        MonitorMessageDecoder decoder;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            decoder.Feed(buffer, static_cast<std::size_t>(n));
        }
        std::vector<MonitorMessage> out;
        MonitorMessage message;
        std::string error;
        while (decoder.Next(message, error) == MonitorMessageDecoder::Result::Message) {
            out.push_back(message);
        }
        return out;
    }
    fs::path folder_;
};

TEST_F(WindowSocketTest, AttachedWindowsGetTheGreetingCountersAndReports) {
    WindowSocket windows;
    std::string error;
    ASSERT_TRUE(windows.Open((folder_ / "eth9").string(), "eth9", error)) << error;
    struct stat info {};
    ASSERT_EQ(stat((folder_ / "eth9").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    const int first = Attach();
    const int leaving = Attach();
    windows.Serve(7, 15);
    close(leaving);  // its end closed: let go on the next pass, nothing sent to it fails
    AttackEvent scan;
    scan.sourceAddress = *IpAddress::Parse("10.0.0.9");
    windows.Serve(7, 15);  // counters unchanged: not sent again
    windows.OnAttack(scan);
    const std::vector<MonitorMessage> got = Waiting(first);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].lines, std::vector<std::string>{"Attached to the vellox-monitor service on eth9."});
    EXPECT_EQ(got[1].kind, MonitorMessageKind::Counters);
    EXPECT_EQ(got[1].packets, 7u);
    EXPECT_EQ(got[2].event.sourceAddress.Text(), "10.0.0.9");
    close(first);
}

TEST_F(WindowSocketTest, APathThatIsNoSocketIsLeftAloneAndRefused) {
    std::ofstream(folder_ / "eth9") << "notes\n";
    WindowSocket windows;
    std::string error;
    EXPECT_FALSE(windows.Open((folder_ / "eth9").string(), "eth9", error));
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_regular_file(folder_ / "eth9"));
    EXPECT_FALSE(windows.Open(std::string(200, 'x'), "eth9", error));
    EXPECT_EQ(error, "--window-socket: the path is empty or too long");
}

TEST(WindowSocketPeers, RootAndTheRunningUserMayAttachOthersOnlyInTheGroup) {
    EXPECT_TRUE(MayAttachWindow(0));
    EXPECT_TRUE(MayAttachWindow(geteuid()));
    // An unknown user is in no group.
    EXPECT_FALSE(MayAttachWindow(4000000123u));
}

}  // namespace
}  // namespace vellox
