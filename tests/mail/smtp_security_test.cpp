// EHLO, STARTTLS and the login over a transport that pretends to agree on
// TLS: what the client writes for each server answer, where it stops, and
// that a password never goes out readable or before encryption.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/mail_fake_transport.h"
#include "mail/SmtpClient.h"

namespace vellox {
namespace {

using testing::ChunkedMailSocket;
using testing::FakeMailClock;

std::string Ehlo() { return "EHLO " + LocalHostNameForHelo() + "\r\n"; }
std::string Helo() { return "HELO " + LocalHostNameForHelo() + "\r\n"; }

constexpr char kPassword[] = "pa\xc3\x9f\r\nQUIT\x01:x";
// Base64 of NUL "me" NUL and that password; of "me"; of the password
// (worked out with Python's base64 module).
constexpr char kPlainResponse[] = "AG1lAHBhw58NClFVSVQBOng=";
constexpr char kLoginUser[] = "bWU=";
constexpr char kLoginPassword[] = "cGHDnw0KUVVJVAE6eA==";
// The challenge of RFC 2195's example, and the CRAM-MD5 answer for "me" and
// that password (Python's hmac and base64 modules).
constexpr char kCramChallenge[] = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
constexpr char kCramResponse[] = "bWUgNjUwNmVhZTEzZTljOWRlNWFjOTAzOTY4ZWNkYWM4ZDg=";

struct SecurityCase {
    const char* name;
    std::string server;  // every reply, in order
    bool require = false;
    bool login = false;
    const char* tlsFailure = nullptr;  // the handshake fails with this reason
    bool connects;
    std::string written;  // what the client wrote, QUIT included
    std::string failure;  // the client's own account
    bool encrypted;
    friend void PrintTo(const SecurityCase& c, std::ostream* out) { *out << c.name; }
};

class SmtpSecurity : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SmtpSecurity, ConnectWritesAndEndsAsExpected) {
    const SecurityCase& c = GetParam();
    FakeMailClock clock;
    std::string written;
    // One byte a read, so that no reply arrives before its command.
    auto socket =
        std::make_unique<ChunkedMailSocket>(c.server, std::vector<std::size_t>{1}, &written);
    ChunkedMailSocket* transport = socket.get();
    if (c.tlsFailure != nullptr) transport->RefuseTls(c.tlsFailure);
    CSmtpClient client(std::move(socket), clock);
    vellox::SmtpSecurity security;
    security.requireEncryption = c.require;
    if (c.login) {
        security.userName = "me";
        security.password = kPassword;
    }
    client.SetSecurity(security);
    EXPECT_EQ(client.Connect("mx.example", kSmtpPort), c.connects);
    EXPECT_EQ(client.GetFailure(), c.failure);
    EXPECT_EQ(client.IsEncrypted(), c.encrypted);
    client.Disconnect();
    EXPECT_EQ(written, c.written);
    // The password goes only in base64, and never before TLS.
    EXPECT_EQ(written.find("pa\xc3\x9f"), std::string::npos);
    const std::size_t auth = written.find("AUTH");
    if (auth != std::string::npos) EXPECT_LT(transport->TlsStartedAt(), auth);
}

const std::string kEsmtp = "220 mx.example ESMTP ready\r\n";
const std::string kOffersTls = "250-mx.example\r\n250-PIPELINING\r\n250 starttls\r\n";
const std::string kBye = "221 bye\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpSecurity,
    ::testing::Values(
        // EHLO comes first whatever the greeting says; an old server that
        // doesn't know it gets HELO.
        SecurityCase{"OldServerGetsHelo",
                     "220 mx ready\r\n500 unknown command\r\n250 hi\r\n" + kBye, false, false,
                     nullptr, true, Ehlo() + Helo() + "QUIT\r\n", "", false},
        SecurityCase{"StartTlsOfferedWithoutEsmtpInTheGreeting",
                     "220 mx ready\r\n" + kOffersTls + "220 go\r\n250 mx\r\n" + kBye, false, false,
                     nullptr, true, Ehlo() + "STARTTLS\r\n" + Ehlo() + "QUIT\r\n", "", true},
        SecurityCase{"EsmtpWithoutTlsGoesOnInTheClear",
                     kEsmtp + "250-mx.example\r\n250 SIZE 1000\r\n" + kBye, false, false, nullptr,
                     true, Ehlo() + "QUIT\r\n", "", false},
        SecurityCase{"EsmtpRefusingEhloGetsHelo", kEsmtp + "502 no\r\n250 hi\r\n" + kBye, false,
                     false, nullptr, true, Ehlo() + Helo() + "QUIT\r\n", "", false},
        SecurityCase{"OfferedStartTlsIsUsed", kEsmtp + kOffersTls + "220 go\r\n250 mx\r\n" + kBye,
                     false, false, nullptr, true, Ehlo() + "STARTTLS\r\n" + Ehlo() + "QUIT\r\n", "",
                     true},
        SecurityCase{"RequiredButNotOffered", "220 mx\r\n250 mx\r\n" + kBye, true, false, nullptr,
                     false, Ehlo() + "QUIT\r\n",
                     "The server offers no encryption (STARTTLS); nothing was sent because "
                     "encryption is required",
                     false},
        SecurityCase{"OfferedThenRefused", kEsmtp + kOffersTls + "454 not now\r\n" + kBye, false,
                     false, nullptr, false, Ehlo() + "STARTTLS\r\nQUIT\r\n",
                     "The server refused to start encryption: 454 not now", false},
        // After a failed handshake nothing more goes out, not even QUIT.
        SecurityCase{"HandshakeFails", kEsmtp + kOffersTls + "220 go\r\n", true, true,
                     "certificate refused: certificate has expired", false, Ehlo() + "STARTTLS\r\n",
                     "Encryption with the mail server failed: certificate refused: certificate has "
                     "expired",
                     false},
        SecurityCase{
            "LoginPlain",
            "220 mx\r\n" + kOffersTls + "220 go\r\n250-mx\r\n250 AUTH LOGIN PLAIN\r\n" +
                "235 ok\r\n" + kBye,
            false, true, nullptr, true,
            Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH PLAIN " + kPlainResponse + "\r\nQUIT\r\n", "",
            true},
        SecurityCase{"NoKnownLoginOffered",
                     "220 mx\r\n" + kOffersTls +
                         "220 go\r\n250-mx\r\n250 AUTH XOAUTH2 OAUTHBEARER\r\n" + kBye,
                     false, true, nullptr, false, Ehlo() + "STARTTLS\r\n" + Ehlo() + "QUIT\r\n",
                     "The server offers no login this program knows (it offers: XOAUTH2 "
                     "OAUTHBEARER; this program knows PLAIN, LOGIN and CRAM-MD5)",
                     true},
        SecurityCase{
            "LoginByCramMd5",
            "220 mx\r\n" + kOffersTls + "220 go\r\n250-mx\r\n250 AUTH CRAM-MD5\r\n" + "334 " +
                kCramChallenge + "\r\n235 ok\r\n" + kBye,
            false, true, nullptr, true,
            Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH CRAM-MD5\r\n" + kCramResponse + "\r\nQUIT\r\n",
            "", true},
        SecurityCase{"LoginByLogin",
                     "220 mx\r\n" + kOffersTls + "220 go\r\n250-mx\r\n250 AUTH LOGIN\r\n" +
                         "334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 ok\r\n" + kBye,
                     false, true, nullptr, true,
                     Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH LOGIN\r\n" + kLoginUser + "\r\n" +
                         kLoginPassword + "\r\nQUIT\r\n",
                     "", true},
        SecurityCase{
            "LoginRefused",
            "220 mx\r\n" + kOffersTls + "220 go\r\n250-mx\r\n250 AUTH PLAIN\r\n" +
                "535 5.7.8 bad credentials\r\n" + kBye,
            false, true, nullptr, false,
            Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH PLAIN " + kPlainResponse + "\r\nQUIT\r\n",
            "Login refused: 535 5.7.8 bad credentials", true},
        // A login is never offered in the clear, even when the server asks.
        SecurityCase{"LoginWithoutTls", "220 mx\r\n250-mx\r\n250 AUTH PLAIN LOGIN\r\n" + kBye,
                     false, true, nullptr, false, Ehlo() + "QUIT\r\n",
                     "The server offers no encryption (STARTTLS); the password is sent over an "
                     "encrypted connection only",
                     false},
        // A challenge that never ends: the wait ends by its limit, and a
        // server that stopped making sense isn't asked to QUIT.
        SecurityCase{"EndlessChallenge",
                     "220 mx\r\n" + kOffersTls + "220 go\r\n250-mx\r\n250 AUTH LOGIN\r\n334 " +
                         std::string(2000, 'A'),
                     false, true, nullptr, false,
                     Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH LOGIN\r\n",
                     "No answer within 300 seconds while waiting for the server's answer", true}),
    [](const ::testing::TestParamInfo<SecurityCase>& info) { return info.param.name; });

TEST(SmtpSecurity, CancelEndsTheWaitAndQuitIsNotAwaited) {
    // A server that never speaks: without a cancel the greeting wait lasts
    // its five minutes and the silent server isn't asked to QUIT; with one,
    // it doesn't sleep at all, and QUIT is said but not waited for.
    std::atomic<bool> cancel{false};
    for (bool cancelled : {false, true}) {
        FakeMailClock clock;
        std::string written;
        CSmtpClient client(
            std::make_unique<ChunkedMailSocket>("220", std::vector<std::size_t>{0}, &written),
            clock);
        cancel = cancelled;
        client.SetCancelFlag(&cancel);
        EXPECT_FALSE(client.Connect("mx.example", kSmtpPort));
        EXPECT_EQ(client.GetFailure(),
                  cancelled
                      ? "Send cancelled"
                      : "No answer within 300 seconds while waiting for the server's greeting");
        EXPECT_EQ(clock.Sleeps(), cancelled ? 0 : 3001);
        EXPECT_EQ(written, cancelled ? "QUIT\r\n" : "");
    }
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

TEST(SmtpSecurity, RepliesSentWithTheStartTlsAnswerAreDropped) {
    // A reply that rode in the clear with the 220 must not pass for the
    // server's answer under encryption.
    const std::string greeting = "220 mx\r\n";
    const std::string offers = "250-mx\r\n250 STARTTLS\r\n";
    const std::string withInjected = "220 go\r\n250-evil\r\n250 AUTH PLAIN\r\n";
    const std::string underTls =
        "250-mx\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n235 ok\r\n221 bye\r\n";
    FakeMailClock clock;
    std::string written;
    CSmtpClient client(
        std::make_unique<testing::ChunkedMailSocket>(
            greeting + offers + withInjected + underTls,
            std::vector<std::size_t>{greeting.size(), offers.size(), withInjected.size(), 1},
            &written),
        clock);
    vellox::SmtpSecurity security;
    security.userName = "me";
    security.password = "pw";
    client.SetSecurity(security);
    EXPECT_TRUE(client.Connect("mx.example", kSmtpPort)) << client.GetFailure();
    client.Disconnect();
    EXPECT_NE(written.find("\r\nAUTH LOGIN\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("AUTH PLAIN"), std::string::npos) << written;
}

}  // namespace
}  // namespace vellox
