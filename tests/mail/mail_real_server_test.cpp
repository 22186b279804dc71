// One report sent through the dialog's logic to Debian's aiosmtpd server,
// started on a loopback port for this test, and what that server received.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/mail_date_check.h"
#include "fakes/zone_guard.h"
#include "mail/MailDialogModel.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

extern char** environ;

namespace vellox {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) return -1;
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint16_t FreeLoopbackPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

bool Listening(std::uint16_t port) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool ok = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
}

// The server process, stopped when the test ends.
class SmtpSink {
  public:
    SmtpSink() {
        char pattern[] = "/tmp/vellox-mail-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder_ = pattern;
        port_ = FreeLoopbackPort();
        pid_ = Spawn({kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_),
                      "-c", "mail_sink_handler.KeepMessage", (folder_ / "received").string()},
                     {"PYTHONPATH=" VELLOX_SOURCE_DIR "/tests/mail"});
        for (int i = 0; pid_ > 0 && i < 200 && !Listening(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~SmtpSink() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            WaitFor(pid_);
        }
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    bool Ready() const { return pid_ > 0 && Listening(port_); }
    std::uint16_t Port() const { return port_; }
    std::string Received() const {
        std::ifstream in(folder_ / "received", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

class SilentPrompter : public Prompter {
  public:
    int Show(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        return kAnswerOk;
    }
};

// Mon Jul 05 11:03:35 1999 UTC.
std::time_t FixedWallClock() { return 931172615; }

bool ServerInstalled() {
    if (::access(kPython, X_OK) != 0) return false;
    pid_t pid = Spawn({kPython, "-c", "import aiosmtpd"}, {});
    return pid > 0 && WaitFor(pid) == 0;
}

TEST(MailRealServer, ReportArrivesWithItsEnvelopeHeadersAndBody) {
    if (!ServerInstalled()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    SmtpSink sink;
    ASSERT_TRUE(sink.Ready()) << "aiosmtpd did not start on port " << sink.Port();

    MemoryKeyStore store;
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    MailReportState state;
    SilentPrompter prompter;
    MailDialogOptions options;
    options.port = sink.Port();
    MailDialogModel dialog(state, prompter, options);
    const std::vector<std::string> log = {"Type of attack: NetBus 1.x",
                                          "Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]",
                                          "Hacker IP: 10.0.0.7 (gate.isp.example)",
                                          ".",
                                          ".starts with a dot",
                                          "Ports: 1031->12345"};
    dialog.Open(log);
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1";
    fields.from = "Tester <tester@example.com>";
    testing::ZoneGuard zone("XST-3");
    tzset();
    SetMailWallClock(&FixedWallClock);
    MailSendOutcome outcome = dialog.OnSend(fields);
    SetMailWallClock(nullptr);
    SetProfile(nullptr);
    ASSERT_EQ(outcome.result, MailSendResult::Sent) << dialog.StatusText();

    const std::string received = sink.Received();
    const std::size_t split = received.find("\n\n");
    ASSERT_NE(split, std::string::npos) << received;
    EXPECT_EQ(received.substr(0, split), "HELO " + LocalHostNameForHelo() +
                                             "\nMAIL FROM tester@example.com"
                                             "\nRCPT TO support@isp.example");
    const std::string content = received.substr(split + 2);
    const std::size_t bodyAt = content.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    const std::string header = content.substr(0, bodyAt + 2);
    const std::string start =
        "From: Tester  <tester@example.com>\r\n"
        "To: Support  <support@isp.example>\r\n"
        "Subject: Hacker's attack from your server\r\n"
        "Date: ";
    const std::string end = "\r\nX-Mailer: Vellox v.1.8 build 0702\r\n";
    EXPECT_TRUE(testing::IsTextAroundMailDate(header, start, end)) << header;
    EXPECT_EQ(header.substr(start.size(), 26), "Mon, 05 Jul 1999 14:03:35 ");
    EXPECT_EQ(header.find("MIME"), std::string::npos);
    EXPECT_EQ(header.find("Content-"), std::string::npos);
    // The server has undone the stuffing: the body is the report as composed,
    // its "." lines included, followed by the line break before the final dot.
    EXPECT_EQ(content.substr(bodyAt + 4), fields.body + "\r\n");
    EXPECT_NE(fields.body.find("\r\n.\r\n.starts with a dot\r\n"), std::string::npos);
    EXPECT_EQ(state.firstUnsentLine, log.size());
}

}  // namespace
}  // namespace vellox
