// The route through the system's mail program: the program runs from its
// argument list (never a shell), gets the message on its standard input,
// and its exit status and error output reach the status box. The program
// is msmtp, a real sendmail-compatible one, handing the mail to aiosmtpd.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail/MailDialogModel.h"
#include "mail/MailProgram.h"
#include "mail/MailTexts.h"
#include "mail_sink_server.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

using namespace std::chrono_literals;
using testing::FreeLoopbackPort;
using testing::PlainServer;
using testing::SmtpSink;

constexpr char kMsmtp[] = "/usr/bin/msmtp";

TEST(MailProgram, RunsFromItsArgumentsWithoutAShell) {
    EXPECT_EQ(MailProgramArgv(" /usr/sbin/sendmail  -t\t-i "),
              (std::vector<std::string>{"/usr/sbin/sendmail", "-t", "-i"}));
    EXPECT_TRUE(MailProgramArgv("  ").empty());

    // A shell would expand the variable and run the second command.
    MailProgramResult echoed = RunMailProgram(MailProgramArgv("/bin/echo $HOME;false"), "", 5s);
    EXPECT_TRUE(echoed.finished);
    EXPECT_EQ(echoed.exitStatus, 0);
    EXPECT_EQ(echoed.errorOutput, "$HOME;false");

    // The message arrives whole on standard input, larger than a pipe holds.
    const std::string message(300000, 'm');
    MailProgramResult counted = RunMailProgram({"/usr/bin/wc", "-c"}, message, 5s);
    EXPECT_EQ(counted.exitStatus, 0);
    EXPECT_EQ(counted.errorOutput, "300000");

    MailProgramResult missing = RunMailProgram({"/no/such/sendmail", "-t"}, "x", 5s);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.errorOutput, "No such file or directory");

    // One that never ends is stopped at the limit; a cancel stops it at once.
    const auto before = std::chrono::steady_clock::now();
    MailProgramResult slow = RunMailProgram({"/bin/sleep", "30"}, "", 300ms);
    EXPECT_TRUE(slow.started);
    EXPECT_FALSE(slow.finished);
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(RunMailProgram({"/bin/sleep", "30"}, "", 30s, &cancel).finished);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

class MailProgramRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::ServerInstalled()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
        if (::access(kMsmtp, X_OK) != 0) GTEST_SKIP() << "msmtp is not installed";
        SetProfile(&settings_);
    }
    void TearDown() override { SetProfile(nullptr); }

    // msmtp without a configuration file, told the server on its command line.
    static std::string Msmtp(std::uint16_t port) {
        return std::string(kMsmtp) + " --host=127.0.0.1 --port=" + std::to_string(port) +
               " --auth=off --tls=off --from=tester@example.com -t -i";
    }

    MailSendOutcome Send(const std::string& program, MailDialogModel& dialog) {
        dialog.Open(log_);
        MailDialogFields fields = dialog.Fields();
        fields.server = "Enter mail server here";  // not needed on this route
        fields.useMailProgram = true;
        fields.mailProgram = program;
        return dialog.OnSend(fields);
    }

    MemoryKeyStore store_;
    SettingsStore settings_{store_, profile::kRootPath};
    MailReportState state_;
    testing::SilentPrompter prompter_;
    const std::vector<std::string> log_ = {"Type of attack: NetBus 1.x",
                                           "Hacker IP: 10.0.0.7 (gate.isp.example)", ".",
                                           "Ports: 1031->12345"};
};

TEST_F(MailProgramRoute, MsmtpHandsTheReportToTheServer) {
    const std::uint16_t port = FreeLoopbackPort();
    SmtpSink sink(PlainServer(port), "127.0.0.1", port);
    ASSERT_TRUE(sink.Ready());
    MailDialogModel dialog(state_, prompter_);
    ASSERT_EQ(Send(Msmtp(port), dialog).result, MailSendResult::Sent) << dialog.StatusText();
    EXPECT_NE(dialog.StatusText().find("Handing the message to " + Msmtp(port) +
                                       "...\r\nMessage sent\r\n"),
              std::string::npos)
        << dialog.StatusText();
    EXPECT_EQ(state_.firstUnsentLine, log_.size());
    const std::string received = sink.Received();
    // The recipient came from the To header; the "." line arrived as it was.
    EXPECT_NE(received.find("RCPT TO support@isp.example\n\n"), std::string::npos) << received;
    EXPECT_NE(received.find("Subject: Hacker's attack from your server\r\n"), std::string::npos);
    EXPECT_NE(received.find("\r\nMessage-ID: <"), std::string::npos);
    EXPECT_NE(
        received.find("Hacker IP: 10.0.0.7 (gate.isp.example)\r\n.\r\nPorts: 1031->12345\r\n"),
        std::string::npos)
        << received;
    EXPECT_EQ(settings_.GetProfileInt(profile::kMail, mailtext::kUseMailProgramKey, 0), 1);
    EXPECT_EQ(settings_.GetProfileString(profile::kMail, mailtext::kMailProgramKey), Msmtp(port));
}

TEST_F(MailProgramRoute, FailingProgramShowsItsExitStatusAndErrorOutput) {
    const std::uint16_t nobody = FreeLoopbackPort();
    MailDialogModel dialog(state_, prompter_);
    EXPECT_EQ(Send(Msmtp(nobody), dialog).result, MailSendResult::SendFailed);
    const std::string status = dialog.StatusText();
    // msmtp says EX_TEMPFAIL (75) when it can't reach the server; its two
    // lines of error output make one line of the box.
    EXPECT_NE(status.find("The mail program " + Msmtp(nobody) +
                          " failed (exit status 75): msmtp: cannot connect to 127.0.0.1, port " +
                          std::to_string(nobody) +
                          ": Connection refused; msmtp: could not send mail\r\n"),
              std::string::npos)
        << status;
    EXPECT_EQ(state_.firstUnsentLine, 0u);

    MailDialogModel missing(state_, prompter_);
    EXPECT_EQ(Send("/no/such/sendmail -t -i", missing).result, MailSendResult::SendFailed);
    EXPECT_NE(missing.StatusText().find("The mail program /no/such/sendmail -t -i could not be "
                                        "started: No such file or directory"),
              std::string::npos)
        << missing.StatusText();
}

}  // namespace
}  // namespace vellox
