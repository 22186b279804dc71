// Reports through a real Postfix on loopback (tests/mail/postfix_lab.sh):
// a 100-attack report held 3 s at its end arrives whole and once, with its
// id, MIME headers and a hello name Postfix takes; greylisting reads as
// temporary; a server that answers 421 fails at once with its text; a login
// through Dovecot by CRAM-MD5 after STARTTLS; and Postfix's own sendmail
// carries the report on the mail program route.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fakes/mail_fake_secrets.h"
#include "mail/MailDialogModel.h"
#include "mail/MailTexts.h"
#include "mail_sink_server.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The source folder is a string literal set by the build, joined here to the script's path. The
// fixture runs this script with "start" and "stop".
constexpr char kLab[] = VELLOX_SOURCE_DIR "/tests/mail/postfix_lab.sh";

// The log has 9 + 100 * 5 = 509 lines. Each attack has its own last address number and source
// port, so a test can look for every single entry in the delivered mail.
std::vector<std::string> HundredAttacks() {
    std::vector<std::string> log;
    for (int i = 1; i <= 9; ++i) log.push_back("start-up line " + std::to_string(i));
    for (int i = 1; i <= 100; ++i) {
        log.push_back(std::string(73, '-'));
        log.push_back("Type of attack: TCP port scanning");
        log.push_back("Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]");
        log.push_back("Hacker IP: 10.0.0." + std::to_string(i) + " (gate.isp.example)");
        log.push_back("Ports: " + std::to_string(1000 + i) + "->139");
    }
    return log;
}

// Each test gets its own Postfix in a temporary folder, on ports found free just before the start.
// Dialogs made within one test share state_ and settings_, so what one of them changes is seen by
// the next.
class MailPostfix : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here ends SetUp before a folder exists. TearDown still runs after it and relies
        // on folder_ being empty to know that there is nothing to stop or delete.
        if (::access("/usr/sbin/postfix", X_OK) != 0) GTEST_SKIP() << "postfix is not installed";
        if (::geteuid() != 0) GTEST_SKIP() << "a private Postfix needs root";
        folder_ = testing::TemporaryFolder();
        ASSERT_FALSE(folder_.empty());
        // Postfix's own users must reach the queue below it.
        ::chmod(folder_.c_str(), 0755);
        // The login port's certificate, self-signed for 127.0.0.1 and trusted as it is.
        const std::string cert = (folder_ / "cert.pem").string();
        const std::string key = (folder_ / "key.pem").string();
        const bool made =
            testing::WaitFor(testing::Spawn(
                {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                 "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                {}, true)) == 0;
        ASSERT_TRUE(made) << "openssl could not make the certificate";
        // Dovecot is optional: without it the login case is skipped.
        withLogin_ = ::access("/usr/sbin/dovecot", X_OK) == 0;
        // A port found free may be taken by another program before Postfix
        // binds it (other suites run beside this one): then new ports.
        bool listening = false;
        for (int attempt = 0; attempt < 3 && !listening; ++attempt) {
            // A failed attempt may have left servers running, so they are stopped before the
            // folder is used again with new ports.
            if (attempt > 0) {
                testing::WaitFor(
                    testing::Spawn({"/bin/bash", kLab, "stop", folder_.string()}, {}, true));
            }
            port_ = testing::FreeLoopbackPort();
            closing_ = testing::FreeLoopbackPort();
            login_ = testing::FreeLoopbackPort();
            std::vector<std::string> start = {"/bin/bash",
                                              kLab,
                                              "start",
                                              folder_.string(),
                                              std::to_string(port_),
                                              std::to_string(closing_)};
            // Without Dovecot the script gets only the folder and two ports; the login port,
            // certificate and key are passed together or not at all.
            if (withLogin_) start.insert(start.end(), {std::to_string(login_), cert, key});
            if (testing::WaitFor(testing::Spawn(start, {}, true)) != 0) continue;
            // The script's success doesn't yet prove that the port accepts connections, so it is
            // tried for up to 100 * 50 ms = 5 s. Only the plain port is waited for here; the login
            // test waits for its own.
            for (int i = 0; i < 100 && !(listening = testing::Listening("127.0.0.1", port_)); ++i) {
                std::this_thread::sleep_for(50ms);
            }
        }
        ASSERT_TRUE(listening) << "postfix_lab.sh start failed three times; its log:\n"
                               << testing::ReadFile(folder_ / "maillog");
        // The dialogs read this test's settings, kept in memory, from here on.
        SetProfile(&settings_);
    }
    void TearDown() override {
        // The global profile points at a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        SetProfile(nullptr);
        if (folder_.empty()) return;
        // The servers are stopped before their queue, mailbox and log are deleted under them.
        testing::WaitFor(testing::Spawn({"/bin/bash", kLab, "stop", folder_.string()}, {}, true));
        fs::remove_all(folder_);
    }

    MailSendOutcome Send(MailDialogModel& dialog, const std::vector<std::string>& log,
                         std::uint16_t port, const std::string& to = "") {
        // Open comes first, since it takes the log and fills the fields. Only the server, the
        // sender and, when given, the recipient are replaced; an empty `to` keeps the recipient
        // that Open put there.
        dialog.Open(log);
        MailDialogFields fields = dialog.Fields();
        fields.server = "127.0.0.1:" + std::to_string(port);
        fields.from = "Tester <tester@example.com>";
        if (!to.empty()) fields.to = to;
        return dialog.OnSend(fields);
    }

    // The mails delivered so far, waiting up to 10 s for `count` of them.
    std::vector<std::string> Delivered(std::size_t count) {
        const fs::path box = folder_ / "mail" / "box" / "new";
        std::vector<std::string> mails;
        for (int i = 0; i < 200; ++i) {
            // Each round reads the folder afresh, so a mail seen in an earlier round isn't counted
            // twice.
            mails.clear();
            std::error_code error;
            // With an error code the iterator doesn't throw when the folder can't be opened, for
            // example before the first delivery has made it; the loop then finds no mails and
            // tries again.
            for (const auto& entry : fs::directory_iterator(box, error)) {
                mails.push_back(testing::ReadFile(entry.path()));
            }
            if (mails.size() >= count) break;
            std::this_thread::sleep_for(50ms);
        }
        // When the time is up this returns what there is, perhaps fewer than `count`, so callers
        // check the size themselves.
        return mails;
    }

    fs::path folder_;
    std::uint16_t port_ = 0;
    std::uint16_t closing_ = 0;
    std::uint16_t login_ = 0;
    bool withLogin_ = false;
    MemoryKeyStore store_;
    SettingsStore settings_{store_, profile::kRootPath};
    MailReportState state_{true, 0};
    testing::SilentPrompter prompter_;
};

TEST_F(MailPostfix, HundredAttackReportArrivesWholeAndOnceAfterTheFiltersPause) {
    MailDialogOptions options;
    // Postfix holds the end of the data 3 s; every other wait gets 2 s.
    options.limits = SmtpLimits::Uniform(2s);
    // The 3 s pause is longer than the 2 s given to the other waits, so the send can succeed only
    // if the end of the data has a limit of its own.
    options.limits.dataEnd = 10s;
    MailDialogModel dialog(state_, prompter_, options);
    const std::vector<std::string> log = HundredAttacks();
    ASSERT_EQ(Send(dialog, log, port_).result, MailSendResult::Sent) << dialog.StatusText();
    // A successful send moves the index past the last line, here to 509, so the next report starts
    // with lines logged later.
    EXPECT_EQ(state_.firstUnsentLine, log.size());
    EXPECT_NE(dialog.StatusText().find("Waiting for the server to accept the message\xE2\x80\xA6 "),
              std::string::npos)
        << dialog.StatusText();

    std::vector<std::string> mails = Delivered(1);
    // Delivered(1) returns as soon as one mail is there. The short pause and second look give a
    // duplicate time to show up.
    std::this_thread::sleep_for(300ms);
    mails = Delivered(1);
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0];
    for (int i = 1; i <= 100; ++i) {
        EXPECT_NE(mail.find("\nHacker IP: 10.0.0." + std::to_string(i) + " (gate.isp.example)\n"),
                  std::string::npos)
            << i;
    }
    EXPECT_NE(mail.find("\nThis report was automatically generated by Vellox.\n"),
              std::string::npos);
    EXPECT_NE(mail.find("\nFor further information visit http://www.vellox.example.com/\n"),
              std::string::npos);
    // Postfix names the hello it took in its Received line.
    const std::string hello = testing::LoopbackHelloName();
    EXPECT_NE(mail.find("Received: from " + hello + " "), std::string::npos) << mail.substr(0, 600);
    EXPECT_NE(mail.find("\nMessage-ID: <"), std::string::npos);
    // The Message-ID ends in the same host name that was used for the hello. The report is pure
    // ASCII, so its encoding is 7bit.
    EXPECT_NE(mail.find("@" + hello +
                        ">\nMIME-Version: 1.0\nContent-Type: text/plain; "
                        "charset=UTF-8\nContent-Transfer-Encoding: 7bit\n"),
              std::string::npos)
        << mail.substr(0, 900);
}

TEST_F(MailPostfix, RefusalsSayWhyAndGreylistingIsTemporary) {
    MailDialogOptions options;
    options.limits = SmtpLimits::Uniform(5s);
    {
        MailDialogModel dialog(state_, prompter_, options);
        // A 4xx reply is temporary in SMTP, so the status adds the hint to try again. The 504 in
        // the next case is permanent, and its line ends right after the server's text.
        EXPECT_EQ(Send(dialog, HundredAttacks(), port_, "grey@isp.example").result,
                  MailSendResult::SendFailed);
        EXPECT_NE(dialog.StatusText().find(
                      "\r\nFailed to send the SMTP message 450 4.7.1 <grey@isp.example>: Recipient "
                      "address rejected: Greylisted, try again later (temporary: try again "
                      "later)\r\n"),
                  std::string::npos)
            << dialog.StatusText();
    }
    {
        // A bare host name is what reject_non_fqdn_helo_hostname refuses.
        settings_.WriteProfileString(profile::kMail, mailtext::kHeloNameKey, "vm");
        MailDialogModel dialog(state_, prompter_, options);
        EXPECT_EQ(Send(dialog, HundredAttacks(), port_).result, MailSendResult::SendFailed);
        EXPECT_NE(dialog.StatusText().find("Failed to send the SMTP message 504 5.5.2 <vm>: Helo "
                                           "command rejected: need fully-qualified hostname\r\n"),
                  std::string::npos)
            << dialog.StatusText();
        // The settings outlive the dialog, so the bad name is removed before the next case.
        settings_.WriteProfileString(profile::kMail, mailtext::kHeloNameKey, "");
    }
    {
        MailDialogModel dialog(state_, prompter_, options);
        const auto started = std::chrono::steady_clock::now();
        // This port refuses the client before any mail is begun, which counts as a failed
        // connection and not as a failed send.
        EXPECT_EQ(Send(dialog, HundredAttacks(), closing_).result, MailSendResult::ConnectFailed);
        // At once: no QUIT is waited for on a connection the server ends.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        EXPECT_NE(dialog.StatusText().find(
                      "\r\nFailed to connect to SMTP server 421 4.3.2 <localhost[127.0.0.1]>: "
                      "Client host rejected: Service shutting down (temporary: try again "
                      "later)\r\n"),
                  std::string::npos)
            << dialog.StatusText();
    }
    // None of the three failures moves the index, so the whole log is still due for the next
    // report.
    EXPECT_EQ(state_.firstUnsentLine, 0u);
    // A count of 0 makes Delivered look once and return without waiting.
    EXPECT_TRUE(Delivered(0).empty());
}

TEST_F(MailPostfix, LoginByCramMd5ThroughDovecotAfterStartTls) {
    if (!withLogin_) GTEST_SKIP() << "dovecot is not installed";
    // SetUp didn't wait for the login port, so it gets the same 5 s here.
    for (int i = 0; i < 100 && !testing::Listening("127.0.0.1", login_); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    MailDialogOptions options;
    options.limits = SmtpLimits::Uniform(5s);
    options.limits.dataEnd = 10s;
    // A self-signed certificate is its own issuer, so naming it as the trust file is enough for
    // the check to pass.
    options.trustFile = (folder_ / "cert.pem").string();
    options.secrets = std::make_shared<testing::FakeMailSecrets>();
    MailDialogModel dialog(state_, prompter_, options);
    dialog.Open(HundredAttacks());
    MailDialogFields fields = dialog.Fields();
    fields.server = "127.0.0.1:" + std::to_string(login_);
    fields.userName = "tester";
    fields.password = "wrong";
    // The login is part of connecting, so a wrong password is reported as ConnectFailed. The same
    // dialog is then used again with only the password changed, which shows that a refused login
    // doesn't spoil the next try.
    EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::ConnectFailed);
    EXPECT_NE(dialog.StatusText().find("\r\nLogin refused: 535 5.7.8 Error: authentication failed"),
              std::string::npos)
        << dialog.StatusText();
    // After STARTTLS Postfix offers CRAM-MD5 alone; the right password gets in.
    fields.password = "s3cret pw";
    ASSERT_EQ(dialog.OnSend(fields).result, MailSendResult::Sent) << dialog.StatusText();
    // The text stops after the dot so that TLS 1.2 and 1.3 both match.
    EXPECT_NE(dialog.StatusText().find("Encrypted with TLSv1."), std::string::npos);
    std::vector<std::string> mails = Delivered(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("\nHacker IP: 10.0.0.100 (gate.isp.example)\n"), std::string::npos);
    // Postfix notes the login in its log.
    EXPECT_NE(
        testing::ReadFile(folder_ / "maillog").find("sasl_method=CRAM-MD5, sasl_username=tester"),
        std::string::npos);
}

TEST_F(MailPostfix, PostfixsSendmailCarriesTheReport) {
    MailDialogModel dialog(state_, prompter_);
    dialog.Open(HundredAttacks());
    MailDialogFields fields = dialog.Fields();
    fields.useMailProgram = true;
    // -C makes sendmail use this lab's configuration instead of the system's, -t takes the
    // recipients from the message headers, and -i keeps a line with a single dot from ending the
    // message.
    fields.mailProgram = "/usr/sbin/sendmail -C " + (folder_ / "etc").string() + " -t -i";
    ASSERT_EQ(dialog.OnSend(fields).result, MailSendResult::Sent) << dialog.StatusText();
    EXPECT_EQ(state_.firstUnsentLine, HundredAttacks().size());
    std::vector<std::string> mails = Delivered(1);
    ASSERT_EQ(mails.size(), 1u);
    // The two blanks are right: the name "Support " keeps its trailing blank, and the address form
    // adds one more.
    EXPECT_NE(mails[0].find("\nTo: Support  <support@isp.example>\n"), std::string::npos)
        << mails[0].substr(0, 900);
    EXPECT_NE(mails[0].find("\nHacker IP: 10.0.0.100 (gate.isp.example)\n"), std::string::npos);
}

}  // namespace
}  // namespace vellox
