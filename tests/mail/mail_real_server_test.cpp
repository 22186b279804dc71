// Reports sent through the dialog's logic to Debian's aiosmtpd server,
// started on a loopback port for each test, and what that server received:
// the plain dialogue, STARTTLS with a login, TLS from the first byte, refused
// certificates and logins, and servers that never answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/mail_date_check.h"
#include "fakes/mail_fake_secrets.h"
#include "fakes/zone_guard.h"
#include "mail/MailDialogModel.h"
#include "mail/MailMessage.h"
#include "mail/MailServerAddress.h"
#include "mail/MailSocket.h"
#include "mail/SmtpClient.h"
#include "mail_sink_server.h"
#include "platform/MemoryKeyStore.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {
namespace {

using namespace vellox::testing;

// Runs MailDialogModel against servers on loopback and compares two ends of each send: the status
// text the dialog shows and the text the sink received. A test starts its server, waits for
// Ready(), fills the dialog's fields, calls OnSend or OnTest, and then reads Received(). The
// settings profile is process-wide state: SetProfile points it at a store that belongs to the
// test, so it is set before the dialog opens and cleared before that store is destroyed.
// TestCertificates supplies the TLS servers' keys and certificates, and SilentListener stands for
// a host that never speaks.
constexpr char kOpenSsl[] = "/usr/bin/openssl";

// A certificate authority of the test's own and server certificates signed
// by it (good, expired, for another name) or by nobody (self-signed), all
// for `address`, and two for host names (mail.test, other.test), in a
// temporary folder.
class TestCertificates {
  public:
    // The && chain stops at the first failed step and leaves ok_ false. Order matters: Sign needs
    // the CA pair, the request and the extension file to exist already. All the server
    // certificates, the self-signed one included, are made from server.key, so a server can be
    // given any of them with the same key. A lifetime of "-1" days puts the end date a day before
    // now, which makes expired.pem wrong in its dates alone.
    explicit TestCertificates(const std::string& address) : folder_(TemporaryFolder()) {
        if (folder_.empty()) return;
        ok_ = Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("ca.key"),
                   "-out", Path("ca.pem"), "-days", "2", "-subj", "/CN=Vellox Test CA"}) &&
              Run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("server.key"), "-out",
                   Path("server.csr"), "-subj", "/CN=" + address}) &&
              Write("right.ext", "subjectAltName=IP:" + address + "\n") &&
              Write("wrong.ext", "subjectAltName=DNS:other.example\n") &&
              Sign("good.pem", "right.ext", "2") && Sign("expired.pem", "right.ext", "-1") &&
              Sign("wrongname.pem", "wrong.ext", "2") &&
              Write("mail.ext", "subjectAltName=DNS:mail.test\n") &&
              Write("other.ext", "subjectAltName=DNS:other.test\n") &&
              Sign("mailname.pem", "mail.ext", "2") && Sign("othername.pem", "other.ext", "2") &&
              Run({"req", "-x509", "-key", Path("server.key"), "-out", Path("selfsigned.pem"),
                   "-days", "2", "-subj", "/CN=" + address, "-addext",
                   "subjectAltName=IP:" + address});
    }
    // An empty folder_ means the temporary folder was never made, so there is nothing to remove.
    // The servers read their key, certificate and password from here, so a test declares its
    // TestCertificates before its sink and the sink is destroyed first.
    ~TestCertificates() {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    bool Ready() const { return ok_; }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  private:
    // Puts the openssl path in front as argv[0] and waits for the program to end, so the files it
    // writes are complete before the next step reads them. A failed spawn gives no pid to wait for
    // and counts as failure, as does a nonzero exit status.
    bool Run(std::vector<std::string> args) {
        args.insert(args.begin(), kOpenSsl);
        pid_t pid = Spawn(args, {}, true);
        return pid > 0 && WaitFor(pid) == 0;
    }
    // Binary mode keeps the bytes as given, with no line-end translation.
    bool Write(const std::string& name, const std::string& text) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out << text;
        return static_cast<bool>(out);
    }
    // Signs the one shared request with the CA. The subject is therefore the same in all of them,
    // and the certificates differ in the alternative name taken from the extension file and in the
    // number of days. -CAcreateserial makes the CA's serial number file when it isn't there yet.
    bool Sign(const std::string& name, const std::string& extensions, const std::string& days) {
        return Run({"x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.pem"), "-CAkey",
                    Path("ca.key"), "-CAcreateserial", "-out", Path(name), "-days", days,
                    "-extfile", Path(extensions)});
    }

    std::filesystem::path folder_;
    // Stays false until the whole chain in the constructor has succeeded; tests assert Ready()
    // before they start a server.
    bool ok_ = false;
};

TEST(MailRealServer, ReportArrivesWithItsEnvelopeHeadersAndBody) {
    if (!ServerInstalled()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    const std::uint16_t port = FreeLoopbackPort();
    SmtpSink sink(PlainServer(port), "127.0.0.1", port);
    ASSERT_TRUE(sink.Ready()) << "aiosmtpd did not start on port " << sink.Port();

    MemoryKeyStore store;
    // The store is declared before the settings built on it, so it is destroyed after them.
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    MailReportState state;
    SilentPrompter prompter;
    MailDialogOptions options;
    options.port = sink.Port();
    MailDialogModel dialog(state, prompter, options);
    // The lone "." would end the message in SMTP's DATA phase, and the line that starts with a dot
    // would lose it, if the client did not double leading dots.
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
    // POSIX zone strings count hours west of Greenwich as positive, so "XST-3" is three hours east
    // and the Date header must end in +0300. tzset() makes the C library read the zone again.
    testing::ZoneGuard zone("XST-3");
    tzset();
    SetMailWallClock(&FixedWallClock);
    MailSendOutcome outcome = dialog.OnSend(fields);
    // Both globals are put back before the ASSERT below, which returns from the test when it fails
    // and would otherwise leave the profile pointing at a destroyed local.
    SetMailWallClock(nullptr);
    SetProfile(nullptr);
    ASSERT_EQ(outcome.result, MailSendResult::Sent) << dialog.StatusText();

    const std::string received = sink.Received();
    // The sink writes the envelope as lines ending in a bare "\n" and then an empty line. The
    // message itself uses "\r\n", so the first "\n\n" is the border between the two.
    const std::size_t split = received.find("\n\n");
    ASSERT_NE(split, std::string::npos) << received;
    EXPECT_EQ(received.substr(0, split), "EHLO " + LoopbackHelloName() +
                                             "\nMAIL FROM tester@example.com"
                                             "\nRCPT TO support@isp.example");
    const std::string content = received.substr(split + 2);
    // The first empty line ends the header. Taking bodyAt + 2 characters keeps the last header's
    // own line break, so each header in `header` ends in "\r\n", while the body starts at bodyAt +
    // 4.
    const std::size_t bodyAt = content.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    const std::string header = content.substr(0, bodyAt + 2);
    const std::string start =
        "From: Tester  <tester@example.com>\r\n"
        "To: Support  <support@isp.example>\r\n"
        "Subject: Hacker's attack from your server\r\n"
        "Date: ";
    const std::string end = "\r\nX-Mailer: Vellox v.1.8 build 0702\r\n";
    const std::size_t mimeAt = header.find(end) + end.size();
    EXPECT_TRUE(testing::IsTextAroundMailDate(header.substr(0, mimeAt), start, end)) << header;
    // A date in this form is 31 characters long: "Mon, 05 Jul 1999 " is 17, "14:03:35 " is 9 and
    // "+0300" is 5.
    EXPECT_EQ(header.substr(start.size(), 31), "Mon, 05 Jul 1999 14:03:35 +0300");
    // Then an id on the name the hello carried, and the MIME headers of plain ASCII text.
    const std::string mime = header.substr(std::min(mimeAt, header.size()));
    // "Message-ID: <" takes 13 characters and is followed by 32 lower-case hex digits, so the
    // first character that isn't one is the "@" at 13 + 32 = 45. The min calls keep substr from
    // throwing on a short header, so a mismatch is reported as a failed expectation.
    EXPECT_EQ(mime.substr(0, 13), "Message-ID: <") << mime;
    EXPECT_EQ(mime.find_first_not_of("0123456789abcdef", 13), 45u) << mime;
    EXPECT_EQ(mime.substr(std::min<std::size_t>(45, mime.size())),
              "@" + LoopbackHelloName() +
                  ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                  "Content-Transfer-Encoding: 7bit\r\n");
    // The server has undone the stuffing: the body is the report as composed,
    // its "." lines included, followed by the line break before the final dot.
    EXPECT_EQ(content.substr(bodyAt + 4), fields.body + "\r\n");
    // Shows that the composed body really holds both dot lines; without them the comparison above
    // would say nothing about dot stuffing.
    EXPECT_NE(fields.body.find("\r\n.\r\n.starts with a dot\r\n"), std::string::npos);
    // A sent report moves the mark past the whole log, here to 6. The refused sends in the tests
    // below leave it at 0.
    EXPECT_EQ(state.firstUnsentLine, log.size());
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// The plain server's dialog, with a name and a body outside ASCII or a
// server SIZE smaller than the report.
class MailPlainServer : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from SetUp and the test body is not run. TearDown still runs after a
    // skip, which does no harm, as it just clears the profile.
    void SetUp() override {
        if (!ServerInstalled()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
        SetProfile(&settings_);
    }
    // Fixture members are destroyed after TearDown, so the profile is cleared while settings_
    // still exists.
    void TearDown() override { SetProfile(nullptr); }

    // Each call builds a new dialog and keeps it in dialog_, so the test can read its status text
    // afterwards. An empty `body` means that the report composed by Open is sent unchanged.
    MailSendOutcome Send(SmtpSink& sink, const std::string& from, const std::string& body) {
        MailDialogOptions options;
        options.port = sink.Port();
        dialog_ = std::make_unique<MailDialogModel>(state_, prompter_, options);
        dialog_->Open({"Hacker IP: 10.0.0.7 (gate.isp.example)"});
        MailDialogFields fields = dialog_->Fields();
        fields.server = "127.0.0.1";
        fields.from = from;
        if (!body.empty()) fields.body = body;
        return dialog_->OnSend(fields);
    }

    // Members are destroyed in reverse order: dialog_ goes first, then the prompter and state it
    // was built with, and the store goes after the settings that use it.
    MemoryKeyStore store_;
    SettingsStore settings_{store_, profile::kRootPath};
    MailReportState state_;
    SilentPrompter prompter_;
    std::unique_ptr<MailDialogModel> dialog_;
};

TEST_F(MailPlainServer, NamesOutsideAsciiAreEncodedWordsAndTheBodyGoesAs8bit) {
    const std::uint16_t port = FreeLoopbackPort();
    SmtpSink sink(PlainServer(port), "127.0.0.1", port);
    ASSERT_TRUE(sink.Ready());
    // The name's five UTF-8 bytes, 4A C3 B6 72 67, become the eight base64 characters "SsO2cmc=".
    // The address stays outside the encoded word.
    ASSERT_EQ(Send(sink, "J\xc3\xb6rg <tester@example.com>", "gr\xc3\xbc\xc3\x9f\n").result,
              MailSendResult::Sent)
        << dialog_->StatusText();
    const std::string received = sink.Received();
    // The leading "\n\n" ties From to the first line after the envelope, so it has to be the first
    // header.
    EXPECT_NE(received.find("\n\nFrom: =?UTF-8?B?SsO2cmc=?=  <tester@example.com>\r\n"),
              std::string::npos)
        << received;
    // The empty line in the pattern ties the 8bit header to the end of the header block. The
    // field's bare "\n" must have become "\r\n", since a line feed directly after the last letter
    // would not match.
    EXPECT_NE(received.find("\r\nContent-Transfer-Encoding: 8bit\r\n\r\ngr\xc3\xbc\xc3\x9f\r\n"),
              std::string::npos)
        << received;
}

TEST_F(MailPlainServer, ReportLargerThanTheServersSizeIsRefusedBeforeSending) {
    const std::uint16_t port = FreeLoopbackPort();
    std::vector<std::string> argv = PlainServer(port);
    // The option goes in after the first three entries of the command line, so PlainServer must
    // return at least three, and a change to their order has to be followed here.
    argv.insert(argv.begin() + 3, {"--size", "600"});
    SmtpSink sink(argv, "127.0.0.1", port);
    ASSERT_TRUE(sink.Ready());
    // The body alone is 700 bytes against a limit of 600, so the message is too large whatever the
    // headers add.
    EXPECT_EQ(Send(sink, "tester@example.com", std::string(700, 'x')).result,
              MailSendResult::SendFailed);
    const std::string status = dialog_->StatusText();
    // The pattern starts after the message's own size, because that number depends on the headers.
    EXPECT_NE(status.find("bytes) is larger than the server takes (600 bytes); nothing was sent."),
              std::string::npos)
        << status;
    // The sink's text is empty, without even an envelope: the client compared its size with the
    // one the server announced and gave up before handing anything over.
    EXPECT_EQ(sink.Received(), "");
    EXPECT_EQ(state_.firstUnsentLine, 0u);
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// VELLOX_SOURCE_DIR has to be defined by the build as a string literal, since it is joined with
// the rest of the path at compile time.
constexpr char kTlsServer[] = VELLOX_SOURCE_DIR "/tests/mail/mail_tls_server.py";
// Every byte a password may hold but NUL, which no login can carry.
const std::string kOddPassword = "p\xc3\xa4ss w:rd\r\n\x01\x7f\"'\\=";

// The dialog against servers with TLS, with or without a login. Prepare gives the dialog the test
// authority's certificate as its trust file, a resolver that knows the test's host names, and a
// fake keyring that the test can look into.
class MailSecureServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ServerInstalled()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
        if (::access(kOpenSsl, X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
        SetProfile(&settings_);
    }
    void TearDown() override { SetProfile(nullptr); }

    // aiosmtpd with TLS on `host`:`port` with the certificate `cert`.
    std::unique_ptr<SmtpSink> Server(const TestCertificates& certs, const std::string& cert,
                                     const std::string& host, std::uint16_t port,
                                     std::vector<std::string> extra = {}) {
        // `extra` goes last, so a test can add a login or another mode to the common options.
        // server.key fits whichever certificate `cert` names.
        std::vector<std::string> args = {kTlsServer,
                                         "--host",
                                         host,
                                         "--port",
                                         std::to_string(port),
                                         "--received",
                                         "{received}",
                                         "--cert",
                                         certs.Path(cert),
                                         "--key",
                                         certs.Path("server.key")};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<SmtpSink>(args, host, port);
    }

    // The login the servers take: user "tester" with the odd password.
    std::vector<std::string> Login(const TestCertificates& certs) {
        // Binary mode keeps the password's "\r\n" as it is. The stream is closed when the function
        // returns, so the file is complete before the caller can start the server that reads it.
        std::ofstream out(certs.Path("password"), std::ios::binary);
        out << kOddPassword;
        return {"--user", "tester", "--password-file", certs.Path("password")};
    }

    // The STARTTLS server with the login on a free loopback port; its field text in `server`.
    std::unique_ptr<SmtpSink> LoginServer(const TestCertificates& certs, std::string& server) {
        // `server` is both the text for the dialog's field and, port included, the name under
        // which the accepted password is kept.
        const std::uint16_t port = FreeLoopbackPort();
        server = "127.0.0.1:" + std::to_string(port);
        return Server(certs, "good.pem", "127.0.0.1", port, Login(certs));
    }

    MailSendOutcome Send(const TestCertificates& certs, const std::string& server,
                         const std::string& user, const std::string& password, bool require) {
        MailDialogFields fields = Prepare(certs, server, user, password, require);
        return dialog_->OnSend(fields);
    }

    // The dialog opened and its fields filled for `server`.
    MailDialogFields Prepare(const TestCertificates& certs, const std::string& server,
                             const std::string& user, const std::string& password, bool require) {
        // Each call replaces the dialog of the one before, so Status() tells of the latest one,
        // while settings_, secrets_ and state_ carry over within a test.
        MailDialogOptions options;
        options.trustFile = certs.Path("ca.pem");
        // Host names of the test's own: mail.test and other.test are this machine.
        options.makeSocket = [] {
            return std::make_unique<CMailSocket>([](const std::string& name) {
                return name == "mail.test" || name == "other.test"
                           ? std::vector<IpAddress>{IpAddress::FromV4(htonl(INADDR_LOOPBACK))}
                           : ResolveMailHost(name);
            });
        };
        options.secrets = secrets_;
        // Five seconds for each limit: a server that hangs makes the test fail with a status text
        // rather than block the run.
        options.limits = SmtpLimits::Uniform(std::chrono::milliseconds(5000));
        dialog_ = std::make_unique<MailDialogModel>(state_, prompter_, options);
        dialog_->Open({"Hacker IP: 10.0.0.7 ()"});
        MailDialogFields fields = dialog_->Fields();
        // The recipient is set by hand because the log line above has empty brackets where a host
        // name would be.
        fields.server = server;
        fields.from = "Tester <tester@example.com>";
        fields.to = "abuse@isp.example";
        fields.userName = user;
        fields.password = password;
        fields.requireEncryption = require;
        return fields;
    }

    // Empty before the first Prepare, so it can be used in a failure message at any point.
    std::string Status() const { return dialog_ ? dialog_->StatusText() : std::string(); }

    MemoryKeyStore store_;
    SettingsStore settings_{store_, profile::kRootPath};
    MailReportState state_;
    SilentPrompter prompter_;
    // Shared with the dialog through its options, so that a test sees in Kept() what the dialog
    // stored.
    std::shared_ptr<testing::FakeMailSecrets> secrets_ =
        std::make_shared<testing::FakeMailSecrets>();
    std::unique_ptr<MailDialogModel> dialog_;
};

TEST_F(MailSecureServer, TestButtonTellsEachStepAndSendsNothing) {
    TestCertificates certs("127.0.0.1");
    ASSERT_TRUE(certs.Ready());
    std::string server;
    auto sink = LoginServer(certs, server);
    ASSERT_TRUE(sink->Ready());
    MailDialogFields fields = Prepare(certs, server, "tester", kOddPassword, false);
    EXPECT_TRUE(dialog_->OnTest(fields)) << Status();
    const std::string status = Status();
    // aiosmtpd's own greeting, and what it offers under TLS with a login.
    EXPECT_NE(status.find("\r\nTest: the server greeted: 220 "), std::string::npos) << status;
    // 33554432 is 32 MiB. The pattern stops at "TLSv1." because the minor version depends on what
    // the two sides agree on.
    EXPECT_NE(status.find("\r\nTest: hello accepted as " + LoopbackHelloName() +
                          "; the server offers: AUTH LOGIN PLAIN, 8BITMIME, SIZE 33554432\r\n"
                          "Test: encrypted with TLSv1."),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\r\nTest: logged in as tester\r\nTest: the server said goodbye\r\n"
                          "Test passed; nothing was sent\r\n"),
              std::string::npos)
        << status;
    // The test run goes as far as login and goodbye but hands over no message, so the sink has
    // nothing and the log still counts as unsent.
    EXPECT_EQ(sink->Received(), "");
    EXPECT_EQ(state_.firstUnsentLine, 0u);

    // A wrong password: the login's refusal, then the test's failure.
    fields.password = "wrong";
    // The same dialog is used for a second run, whose lines are added to the status text. The last
    // 13 characters are "Test failed" (11) and its line break (2).
    EXPECT_FALSE(dialog_->OnTest(fields));
    EXPECT_NE(Status().find("\r\nLogin refused: 535 "), std::string::npos) << Status();
    EXPECT_EQ(Status().substr(Status().size() - 13), "Test failed\r\n");
}

TEST_F(MailSecureServer, StartTlsWithLoginOnACustomPort) {
    TestCertificates certs("127.0.0.1");
    ASSERT_TRUE(certs.Ready());
    std::string server;
    auto sink = LoginServer(certs, server);
    ASSERT_TRUE(sink->Ready());

    // Encryption is not required here, yet the status below shows it being started: the client
    // takes STARTTLS when it is offered. The login comes after it, so the password crosses the
    // connection encrypted.
    MailSendOutcome outcome = Send(certs, server, "tester", kOddPassword, false);
    ASSERT_EQ(outcome.result, MailSendResult::Sent) << Status();
    const std::string status = Status();
    EXPECT_NE(status.find("Connecting to mail server...\r\nStarting encryption...\r\nEncrypted "
                          "with TLSv1."),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\r\nLogging in as tester...\r\nMessage sent\r\n"), std::string::npos)
        << status;
    const std::string received = sink->Received();
    EXPECT_EQ(received.substr(0, received.find("\n\n")),
              "EHLO " + LoopbackHelloName() +
                  "\nMAIL FROM tester@example.com\nRCPT TO abuse@isp.example");
    EXPECT_NE(received.find("\r\nHacker IP: 10.0.0.7 ()\r\n"), std::string::npos);
    // The accepted password went to the keyring and nowhere else.
    EXPECT_EQ(secrets_->Kept().at({server, "tester"}), kOddPassword);
    // Just the start of the password is searched for, so a copy cut short or escaped at its odd
    // bytes further on would be found too.
    EXPECT_EQ(status.find("p\xc3\xa4ss"), std::string::npos);
    for (const char* entry : {profile::kMailServer, profile::kMailFrom, profile::kMailTo,
                              profile::kMailUserName, profile::kMailRequireEncryption}) {
        EXPECT_EQ(settings_.GetProfileString(profile::kMail, entry).find("p\xc3\xa4ss"),
                  std::string::npos);
    }
    EXPECT_EQ(settings_.GetProfileString(profile::kMail, profile::kMailUserName), "tester");
}

TEST_F(MailSecureServer, ImplicitTlsOnPort465WithLoginByAuthLogin) {
    if (::geteuid() != 0) GTEST_SKIP() << "listening on port 465 needs root";
    // A loopback address of this process's own, so parallel runs don't meet on 465.
    const unsigned id = static_cast<unsigned>(::getpid());
    // Both last parts lie between 1 and 250, so neither 0 nor 255 can come up. Process 12345 gives
    // 12345 / 250 = 49, plus 1 is 50, and 12345 % 250 = 95, plus 1 is 96: 127.77.50.96. Two
    // processes share an address only if their ids differ by a multiple of 62500.
    const std::string host =
        "127.77." + std::to_string(id / 250 % 250 + 1) + "." + std::to_string(id % 250 + 1);
    // The certificate has to name this very address, as the client connects by IP and the check
    // would refuse one made for 127.0.0.1.
    TestCertificates certs(host);
    ASSERT_TRUE(certs.Ready());
    std::vector<std::string> extra = Login(certs);
    extra.insert(extra.end(), {"--implicit", "--login-only"});
    auto sink = Server(certs, "good.pem", host, kSmtpImplicitTlsPort, extra);
    ASSERT_TRUE(sink->Ready()) << "no server on " << host << ":465";

    MailSendOutcome outcome = Send(certs, host + ":465", "tester", kOddPassword, true);
    ASSERT_EQ(outcome.result, MailSendResult::Sent) << Status();
    EXPECT_EQ(Status().find("STARTTLS"), std::string::npos);
    EXPECT_NE(sink->Received().find("MAIL FROM tester@example.com"), std::string::npos);
}

TEST_F(MailSecureServer, RefusedCertificatesStopTheSendWithTheReason) {
    TestCertificates certs("127.0.0.1");
    ASSERT_TRUE(certs.Ready());
    // Each certificate has one fault: expired.pem has the right address and signer, selfsigned.pem
    // the right address and dates, and wrongname.pem the right signer and dates. The reasons are
    // OpenSSL's own wording of its verification errors, so a library that words them differently
    // breaks the comparison.
    const struct {
        const char* cert;
        const char* reason;
    } cases[] = {{"expired.pem", "certificate has expired"},
                 {"selfsigned.pem", "self-signed certificate"},
                 {"wrongname.pem", "IP address mismatch"}};
    for (const auto& c : cases) {
        const std::uint16_t port = FreeLoopbackPort();
        auto sink = Server(certs, c.cert, "127.0.0.1", port);
        ASSERT_TRUE(sink->Ready()) << c.cert;
        MailSendOutcome outcome = Send(certs, "127.0.0.1:" + std::to_string(port), "", "", true);
        EXPECT_EQ(outcome.result, MailSendResult::ConnectFailed) << c.cert;
        const std::string line = std::string(
                                     "Encryption with the mail server failed: "
                                     "certificate refused: ") +
                                 c.reason + "\r\n";
        const std::string status = Status();
        // Compares the end of the status text, so the refusal must be its last line, with no login
        // or message after it. The min keeps the start position from wrapping below zero when the
        // text is shorter than the line.
        EXPECT_EQ(status.substr(status.size() - std::min(status.size(), line.size())), line)
            << status;
        EXPECT_EQ(sink->Received(), "") << c.cert;
    }
}

// The server's name is checked, not only its address: a certificate for
// other.test is refused when mail.test was asked for, one for mail.test passes.
TEST_F(MailSecureServer, CertificateForAnotherHostNameIsRefused) {
    // The address given here plays no part in this test: the two certificates it uses carry DNS
    // names as their alternative names.
    TestCertificates certs("127.0.0.1");
    ASSERT_TRUE(certs.Ready());
    const struct {
        const char* cert;
        const char* reason;  // nullptr: sent
    } cases[] = {{"othername.pem", "hostname mismatch"}, {"mailname.pem", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        const std::uint16_t port = FreeLoopbackPort();
        auto sink = Server(certs, c.cert, "127.0.0.1", port);
        ASSERT_TRUE(sink->Ready());
        MailSendOutcome outcome = Send(certs, "mail.test:" + std::to_string(port), "", "", true);
        if (c.reason == nullptr) {
            EXPECT_EQ(outcome.result, MailSendResult::Sent) << Status();
            EXPECT_NE(sink->Received().find("MAIL FROM tester@example.com"), std::string::npos);
            continue;
        }
        EXPECT_EQ(outcome.result, MailSendResult::ConnectFailed);
        EXPECT_NE(Status().find(std::string("Encryption with the mail server failed: "
                                            "certificate refused: ") +
                                c.reason),
                  std::string::npos)
            << Status();
        EXPECT_EQ(sink->Received(), "");
    }
}

TEST_F(MailSecureServer, RefusedLoginShowsTheServersReplyAndKeepsNothing) {
    TestCertificates certs("127.0.0.1");
    ASSERT_TRUE(certs.Ready());
    std::string server;
    auto sink = LoginServer(certs, server);
    ASSERT_TRUE(sink->Ready());
    MailSendOutcome outcome = Send(certs, server, "tester", "wrong", false);
    // A refused login counts as a failure to connect, not to send, because it happens before the
    // message is begun.
    EXPECT_EQ(outcome.result, MailSendResult::ConnectFailed);
    const std::string status = Status();
    EXPECT_NE(status.find("\r\nLogin refused: 535 "), std::string::npos) << status;
    EXPECT_EQ(sink->Received(), "");
    // The password is stored after the server has accepted it, so a wrong one never reaches the
    // keyring.
    EXPECT_TRUE(secrets_->Kept().empty());
    EXPECT_EQ(state_.firstUnsentLine, 0u);
}

// A loopback listener that takes connections into its queue and never speaks,
// or, with its queue full, never completes a connection at all.
class SilentListener {
  public:
    // Binds to port 0, so the kernel picks a free port, and getsockname writes it back into
    // `address`, which the fillers then connect to. Nothing ever calls accept. Linux queues one
    // connection more than the backlog, so with listen(fd_, 0) one filler fills the queue and a
    // second leaves no doubt about it.
    explicit SilentListener(int queued) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < queued; ++i) {
            // Non-blocking, because a connect against a full queue does not complete and would
            // hold up the constructor.
            int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
        // Gives the fillers' handshakes time to finish, so that the queue is full before the
        // test's own connection comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~SilentListener() {
        for (int f : fillers_) ::close(f);
        ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// Uses EXPECT throughout, so a failed check doesn't return early and the SetProfile(nullptr) at
// the end is reached while `settings` still exists.
TEST(MailSilentServer, EndsWithinTheLimits) {
    MemoryKeyStore store;
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    SilentPrompter prompter;
    MailReportState state;
    MailDialogOptions options;
    options.limits = SmtpLimits::Uniform(std::chrono::milliseconds(500));
    // With nothing queued, the kernel completes the connection by itself and the client waits in
    // vain for a greeting. With two queued, the connection never completes and the connect limit
    // ends it. The limit of 500 ms appears in both texts as 0.5 seconds.
    const struct {
        int queued;  // connections put into the listener's queue first
        const char* status;
    } cases[] = {
        {0, "No answer within 0.5 seconds while waiting for the server's greeting\r\n"},
        {2, "Failed to connect to SMTP server 127.0.0.1: no answer within 0.5 seconds\r\n"}};
    for (const auto& c : cases) {
        // A new listener for each case, so the second starts with its own port and queue.
        SilentListener listener(c.queued);
        MailDialogModel dialog(state, prompter, options);
        dialog.Open({});
        MailDialogFields fields = dialog.Fields();
        fields.server = "127.0.0.1:" + std::to_string(listener.Port());
        EXPECT_EQ(dialog.OnSend(fields).result, MailSendResult::ConnectFailed);
        const std::string status = dialog.StatusText();
        // Checks the end of the text, with the same guard against a status shorter than the
        // expected line.
        EXPECT_EQ(status.substr(status.size() - std::min(status.size(), std::strlen(c.status))),
                  c.status)
            << status;
    }
    SetProfile(nullptr);
}

}  // namespace
}  // namespace vellox
