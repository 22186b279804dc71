// The SMTP dialogue against a scripted peer on a loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/mail_script_server.h"
#include "mail/SmtpClient.h"

namespace vellox {
namespace {

using namespace std::chrono_literals;
using testing::CloseConnection;
using testing::Hear;
using testing::HearData;
using testing::MailScriptServer;
using testing::MailScriptStep;
using testing::Pause;
using testing::Say;
using testing::SayForever;

// Short enough to keep the suite fast, long enough for a loaded machine.
constexpr auto kTestTimeout = 300ms;

// The limit set here covers more than replies: in SlowNameLookupEndsAtTheLimitOrACancel the same
// 300 ms ends a name look-up. A test that needs a longer wait raises it on the returned client
// before calling Connect.
std::unique_ptr<CSmtpClient> MakeClient(MailNameResolver resolver = ResolveMailHost) {
    auto client = std::make_unique<CSmtpClient>(std::make_unique<CMailSocket>(resolver));
    client->SetReplyTimeout(kTestTimeout);
    return client;
}

// The hello over loopback: the host's full name, else the local end's address.
std::string Ehlo(const char* localEnd = "[127.0.0.1]") {
    return "EHLO " + ChooseHeloName("", LocalFullHostName(), localEnd) + "\r\n";
}

// The header is fixed here so that transcripts compare exactly.
class FixedHeaderMessage : public CMailMessage {
  public:
    FixedHeaderMessage() : CMailMessage("mailer", false, false) {}
    // The blank line that ends the header is part of this text; in the expected transcript the
    // body follows it directly.
    std::string BuildHeader() const override { return "Subject: s\r\n\r\n"; }
};

FixedHeaderMessage TwoRecipientMessage() {
    FixedHeaderMessage message;
    message.sender = {"Me", "me@example.com"};
    message.AddRecipient({"", "one@example.com"});
    message.AddRecipient({"Two", "two@example.org"});
    // A line holding a single dot would end the message text early, so it has to go out as two
    // dots. The body has no line break after "end", so the closing "\r\n.\r\n" has to bring its
    // own.
    message.SetBody("line\r\n.\r\nend");
    return message;
}

// These steps serve Connect alone: greeting, hello, answer. A script joined to them starts at the
// first command after Connect, and even a test that sends nothing adds a Hear and a 221 for the
// QUIT.
std::vector<MailScriptStep> Opening() { return {Say("220 ready\r\n"), Hear(), Say("250 hi\r\n")}; }

std::vector<MailScriptStep> Join(std::vector<MailScriptStep> a, std::vector<MailScriptStep> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SmtpClient, WholeConversationWritesEachCommandInOrder) {
    // After the opening, the Hear and Say pairs serve MAIL, two RCPT and DATA; the 354 invites the
    // text, HearData takes it, and the last pair serves QUIT. The steps follow the client's order,
    // so a new command in the client needs its own pair here.
    MailScriptServer server(
        Join(Opening(), {Hear(), Say("250 sender ok\r\n"), Hear(), Say("250 one ok\r\n"), Hear(),
                         Say("250 two ok\r\n"), Hear(), Say("354 go on\r\n"), HearData(),
                         Say("250 queued\r\n"), Hear(), Say("221 bye\r\n")}));
    ASSERT_NE(server.Port(), 0);
    auto client = MakeClient();
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    EXPECT_TRUE(client->IsOpen());
    EXPECT_TRUE(client->Send(TwoRecipientMessage()));
    EXPECT_TRUE(client->Disconnect());
    EXPECT_FALSE(client->IsOpen());
    // The peer's 221 doesn't stay behind: after a successful Disconnect the last reply is empty.
    EXPECT_EQ(client->GetLastReply(), "");
    // The transcript below holds a single QUIT, so destroying a client that has already
    // disconnected must write nothing more.
    client.reset();
    EXPECT_EQ(server.Transcript(), Ehlo() +
                                       "MAIL FROM:<me@example.com>\r\n"
                                       "RCPT TO:<one@example.com>\r\n"
                                       "RCPT TO:<two@example.org>\r\n"
                                       "DATA\r\n"
                                       "Subject: s\r\n\r\n"
                                       "line\r\n..\r\nend"
                                       "\r\n.\r\n"
                                       "QUIT\r\n");
}

// What the server says first, and how Connect ends.
struct GreetingCase {
    const char* what;  // the case's name
    std::vector<MailScriptStep> script;
    // Expected both as the result of Connect and as the state of IsOpen right after it: a refused
    // greeting must not leave the connection open.
    bool connects;
    // The reply without its line break. It is empty after a successful Connect, and also when the
    // server closes before it answers the hello.
    std::string lastReply;
    // The hello stands here as a bare "EHLO\r\n", since its name depends on the machine; the test
    // shortens the real one before comparing.
    std::string transcript;  // what the client wrote
    // GoogleTest finds this by argument type and prints the case's name in place of a dump of the
    // object's bytes.
    friend void PrintTo(const GreetingCase& c, std::ostream* out) { *out << c.what; }
};

class SmtpGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(SmtpGreeting, EndsAsExpected) {
    const GreetingCase& c = GetParam();
    MailScriptServer server(c.script);
    ASSERT_NE(server.Port(), 0);
    auto client = MakeClient();
    EXPECT_EQ(client->Connect("127.0.0.1", server.Port()), c.connects) << c.what;
    EXPECT_EQ(client->GetLastReply(), c.lastReply) << c.what;
    EXPECT_EQ(client->IsOpen(), c.connects) << c.what;
    // An accepted case never calls Disconnect, so the QUIT in its transcript comes from the
    // destructor. The transcript is therefore read only after this.
    client.reset();
    std::string transcript = server.Transcript();
    // Ends because each pass removes one full hello: the search text starts with "EHLO " and a
    // name, while the replacement has a line break straight after EHLO and can't match again.
    for (std::string::size_type at; (at = transcript.find(Ehlo())) != transcript.npos;) {
        transcript.replace(at, Ehlo().size(), "EHLO\r\n");
    }
    EXPECT_EQ(transcript, c.transcript) << c.what;
}

// 4 + 2000 + 2 = 2006 bytes. The text has to stay longer than kSmtpReplyBufferSize, or the case
// that uses it no longer overruns the buffer.
const std::string kLong = "220 " + std::string(2000, 'x') + "\r\n";

// A refusal in a complete reply, even one without a code, is still followed by QUIT, so those
// scripts end with Hear and a 221. After 421, an unfinished or overlong reply, or a closed
// connection, the expected transcript has no QUIT. The bytes of BinaryBytes are given with a
// length of 8 because a zero byte among them would cut a plain literal short; the reply keeps the
// first 6, without the line break. The last argument makes each case's name part of its test name,
// so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpGreeting,
    ::testing::Values(
        GreetingCase{"Accepted", Join(Opening(), {Hear(), Say("221 bye\r\n")}), true, "",
                     "EHLO\r\nQUIT\r\n"},
        GreetingCase{"MultiLineInOnePiece",
                     {Say("220-first line\r\n220 second line\r\n"), Hear(), Say("250 hi\r\n"),
                      Hear(), Say("221 bye\r\n")},
                     true,
                     "",
                     "EHLO\r\nQUIT\r\n"},
        GreetingCase{"Refused554",
                     {Say("554 go away\r\n"), Hear(), Say("221 bye\r\n")},
                     false,
                     "554 go away",
                     "QUIT\r\n"},
        // 421: the server is closing; no QUIT is written or waited for.
        GreetingCase{"Refused421", {Say("421 busy\r\n"), Hear()}, false, "421 busy", ""},
        GreetingCase{
            "HeloRefused",
            {Say("220 ready\r\n"), Hear(), Say("501 who are you\r\n"), Hear(), Say("221 bye\r\n")},
            false,
            "501 who are you",
            "EHLO\r\nQUIT\r\n"},
        GreetingCase{
            "OnlyALineBreak", {Say("\r\n"), Hear(), Say("221 bye\r\n")}, false, "", "QUIT\r\n"},
        GreetingCase{
            "NoCode", {Say("hello\r\n"), Hear(), Say("221 bye\r\n")}, false, "hello", "QUIT\r\n"},
        GreetingCase{"BinaryBytes",
                     {Say(std::string("2\0\xff\x80 x\r\n", 8)), Hear(), Say("221 bye\r\n")},
                     false,
                     std::string("2\0\xff\x80 x", 6),
                     "QUIT\r\n"},
        // A server that never finishes its reply isn't asked to QUIT.
        GreetingCase{"NoLineBreakTimesOut", {Say("220 no end")}, false, "220 no end", ""},
        GreetingCase{
            "LongerThanTheBuffer", {Say(kLong)}, false, kLong.substr(0, kSmtpReplyBufferSize), ""},
        GreetingCase{
            "ClosedAfterGreeting", {Say("220 ready\r\n"), CloseConnection()}, false, "", ""}),
    [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.what; });

// The stream of z's has no line break, so no reply is ever complete. The kept text stops at
// exactly kSmtpReplyBufferSize characters, and neither EHLO nor QUIT is written.
TEST(SmtpClient, ServerSendingForeverEndsByTheTimeOut) {
    MailScriptServer server({SayForever(std::string(512, 'z'))});
    ASSERT_NE(server.Port(), 0);
    auto client = MakeClient();
    EXPECT_FALSE(client->Connect("127.0.0.1", server.Port()));
    EXPECT_FALSE(client->IsOpen());
    EXPECT_EQ(client->GetLastReply(), std::string(kSmtpReplyBufferSize, 'z'));
    client.reset();
    EXPECT_EQ(server.Transcript(), "");
}

// The 550 answers the first of two recipients. Send gives up there: the second RCPT and DATA are
// missing from the transcript. The connection stays open with the refusal readable, and only the
// destructor writes QUIT.
TEST(SmtpClient, RecipientRefusedEndsTheSendAndDestructionSaysQuit) {
    MailScriptServer server(
        Join(Opening(), {Hear(), Say("250 ok\r\n"), Hear(), Say("550 no such user here\r\n"),
                         Hear(), Say("221 bye\r\n")}));
    ASSERT_NE(server.Port(), 0);
    auto client = MakeClient();
    ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
    EXPECT_FALSE(client->Send(TwoRecipientMessage()));
    EXPECT_EQ(client->GetLastReply(), "550 no such user here");
    EXPECT_EQ(client->GetLastReplyCode(), 550);
    EXPECT_TRUE(client->IsOpen());
    client.reset();
    EXPECT_EQ(server.Transcript(), Ehlo() +
                                       "MAIL FROM:<me@example.com>\r\n"
                                       "RCPT TO:<one@example.com>\r\n"
                                       "QUIT\r\n");
}

TEST(SmtpClient, GreetingSentInTwoSegmentsIsReadToItsLastLine) {
    // As a greeting delay does it: the first line, 0.3 s, the last line.
    MailScriptServer server({Say("220-first\r\n"), Pause(300ms), Say("220 second\r\n"), Hear(),
                             Say("250 hi\r\n"), Hear(), Say("221 bye\r\n")});
    ASSERT_NE(server.Port(), 0);
    auto client = MakeClient();
    // With kTestTimeout, also 300 ms, the pause between the two lines could use up the whole wait.
    client->SetReplyTimeout(2s);  // the pause is shorter than a real limit
    EXPECT_TRUE(client->Connect("127.0.0.1", server.Port()));
    EXPECT_TRUE(client->Disconnect());
    EXPECT_EQ(server.Transcript(), Ehlo() + "QUIT\r\n");
}

TEST(SmtpClient, FailedConnectionAttemptsLeaveNoReplyText) {
    // A port nobody listens on: bind one, then give it up.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the system pick a free one, and getsockname reads the number
    // back for the attempt below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    auto refused = MakeClient();
    EXPECT_FALSE(refused->Connect("127.0.0.1", ntohs(address.sin_port)));
    EXPECT_FALSE(refused->IsOpen());
    EXPECT_EQ(refused->GetLastReply(), "");
    // There is no conversation to end, so Disconnect reports false.
    EXPECT_FALSE(refused->Disconnect());

    std::vector<std::string> looked;
    // An empty list is how a resolver says that the name is unknown. It records the name in a
    // local of the test, which works because it returns at once; compare the slow resolver further
    // down, which must share ownership of what it uses.
    auto unknown = MakeClient([&](const std::string& name) {
        looked.push_back(name);
        return std::vector<IpAddress>{};
    });
    EXPECT_FALSE(unknown->Connect("no.such.host", kSmtpPort));
    EXPECT_EQ(unknown->GetLastReply(), "");
    EXPECT_EQ(looked, std::vector<std::string>{"no.such.host"});
}

TEST(SmtpClient, NamesAreLookedUpAndDottedAddressesAreNot) {
    MailScriptServer named(Join(Opening(), {Hear(), Say("221 bye\r\n")}));
    MailScriptServer dotted(Join(Opening(), {Hear(), Say("221 bye\r\n")}));
    ASSERT_NE(named.Port(), 0);
    ASSERT_NE(dotted.Port(), 0);
    // Both clients use the same resolver and list, so a look-up of the dotted address would show
    // up as a second entry.
    std::vector<std::string> looked;
    MailNameResolver resolver = [&](const std::string& name) {
        looked.push_back(name);
        // FromV4 is given the address in network byte order, hence the htonl.
        return std::vector<IpAddress>{IpAddress::FromV4(htonl(INADDR_LOOPBACK))};
    };
    auto byName = MakeClient(resolver);
    EXPECT_TRUE(byName->Connect("mail.example.net", named.Port()));
    EXPECT_TRUE(byName->Disconnect());
    auto byAddress = MakeClient(resolver);
    EXPECT_TRUE(byAddress->Connect("127.0.0.1", dotted.Port()));
    EXPECT_TRUE(byAddress->Disconnect());
    EXPECT_EQ(looked, std::vector<std::string>{"mail.example.net"});
}

TEST(SmtpClient, AddressesThatCouldAddCommandsAreNeverWritten) {
    // Each entry has a line break or an angle bracket that would end its command or header line
    // early. The first, put between the brackets of RCPT TO, would become two commands: "RCPT
    // TO:<a@b" and "RCPT TO:<x@y>>".
    const CMailAddress unsafe[] = {{"", "a@b\r\nRCPT TO:<x@y>"},
                                   {"", "a@b>"},
                                   {"", "<a@b"},
                                   {"Name\nBcc: x", "a@b"},
                                   {"Name\r", "a@b"}};
    for (const CMailAddress& bad : unsafe) {
        for (bool asSender : {true, false}) {
            MailScriptServer server(Join(Opening(), {Hear(), Say("221 bye\r\n")}));
            ASSERT_NE(server.Port(), 0);
            auto client = MakeClient();
            ASSERT_TRUE(client->Connect("127.0.0.1", server.Port()));
            FixedHeaderMessage message;
            message.sender = asSender ? bad : CMailAddress{"", "me@example.com"};
            message.AddRecipient(asSender ? CMailAddress{"", "you@example.com"} : bad);
            EXPECT_FALSE(client->Send(message)) << bad.name << bad.address;
            client.reset();
            // No MAIL FROM appears even when the sender is fine and only the recipient is bad, so
            // Send has to check all addresses before it writes its first command.
            EXPECT_EQ(server.Transcript(), Ehlo() + "QUIT\r\n") << bad.name << bad.address;
        }
    }
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// STARTTLS accepted, then no TLS: the handshake fails within the limit with
// a reason, and nothing else is written.
TEST(SmtpClient, HandshakeThatGoesWrongEndsTheConversation) {
    // The three ways differ only in the step after "220 go". The silent peer pauses for 1000 ms,
    // well past the client's 300 ms, so the client's own limit ends the wait.
    const struct {
        const char* name;
        testing::MailScriptStep afterGo;
        const char* reason;  // a part of the status line
    } cases[] = {{"closed", CloseConnection(), "Encryption with the mail server failed: "},
                 {"not TLS", Say("220 this is no TLS at all\r\n"),
                  "Encryption with the mail server failed: "},
                 {"silent", testing::Pause(1000ms),
                  "Encryption with the mail server failed: no answer within the time limit"}};
    for (const auto& c : cases) {
        MailScriptServer server({Say("220 mx ESMTP\r\n"), Hear(), Say("250-mx\r\n250 STARTTLS\r\n"),
                                 Hear(), Say("220 go\r\n"), c.afterGo});
        ASSERT_NE(server.Port(), 0);
        auto client = MakeClient();
        SmtpSecurity security;
        // The peer offers STARTTLS in the second line of its hello answer. With encryption
        // required, a failed handshake must fail Connect instead of going on in plain text.
        security.requireEncryption = true;
        client->SetSecurity(security);
        EXPECT_FALSE(client->Connect("127.0.0.1", server.Port())) << c.name;
        // A position of 0 means that the failure text must begin with the reason, not merely
        // contain it.
        EXPECT_EQ(client->GetFailure().find(c.reason), 0u)
            << c.name << ": " << client->GetFailure();
        EXPECT_FALSE(client->IsOpen()) << c.name;
        client.reset();
        // The handshake's own bytes follow STARTTLS; no SMTP line does.
        const std::string transcript = server.Transcript();
        // What follows this head are handshake bytes that can't be compared exactly, so only the
        // start of the transcript and the absence of QUIT are checked.
        const std::string head = Ehlo() + "STARTTLS\r\n";
        EXPECT_EQ(transcript.substr(0, head.size()), head) << c.name;
        EXPECT_EQ(transcript.find("QUIT"), std::string::npos) << c.name;
    }
}

TEST(SmtpClient, BracketedIpv6AddressConnects) {
    int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    // A machine without IPv6 fails at one of these calls, and the test is skipped. The checks run
    // left to right, so bind never sees a bad descriptor.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0) ::close(listener);
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Written by the peer thread alone and read only after the join, so it needs no lock.
    std::string heard;
    std::thread peer([&] {
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        // Five seconds per recv: if the client goes silent, hear returns and the thread can
        // finish, so the join isn't held up.
        timeval limit{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        auto say = [&](const char* text) {
            ::send(connection, text, std::strlen(text), MSG_NOSIGNAL);
        };
        auto hear = [&] {
            char c;
            // Reads byte by byte so as to stop right after one line; it also stops when the client
            // closes or the limit passes.
            while (::recv(connection, &c, 1, 0) == 1) {
                heard += c;
                if (c == '\n') return;
            }
        };
        say("220 v6 ready\r\n");
        hear();
        say("250 hi\r\n");
        hear();
        say("221 bye\r\n");
        ::close(connection);
    });
    auto client = MakeClient();
    // The checks before the join are EXPECT and not ASSERT: leaving the test with the thread still
    // joinable would terminate the program.
    EXPECT_TRUE(client->Connect("::1", ntohs(address.sin6_port)));
    EXPECT_TRUE(client->Disconnect());
    peer.join();
    ::close(listener);
    // The address is passed to Connect bare; the brackets and the IPv6 tag belong to the hello's
    // form of the local end.
    EXPECT_EQ(heard, Ehlo("[IPv6:::1]") + "QUIT\r\n");
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

TEST(SmtpClient, SlowNameLookupEndsAtTheLimitOrACancel) {
    // The look-ups outlive the waits, so what they share is theirs too.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Holds a look-up for up to 500 x 10 ms = 5 s, far beyond the 300 ms limit, unless release is
    // set. Capturing the shared pointer by value keeps the flag alive for a look-up that is still
    // running after Connect has returned.
    MailNameResolver slow = [release](const std::string&) {
        for (int i = 0; i < 500 && !*release; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::vector<IpAddress>{};
    };
    auto timedOut = MakeClient(slow);
    EXPECT_FALSE(timedOut->Connect("slow.example", kSmtpPort));
    EXPECT_EQ(timedOut->GetFailure(),
              "Failed to connect to SMTP server slow.example: no answer within 0.3 seconds");

    // Set before Connect starts, so the failure must read as a cancel and not as a time-out. The
    // client is given a pointer to this flag, so the flag is declared first and outlives it.
    std::atomic<bool> cancel{true};
    auto cancelled = MakeClient(slow);
    cancelled->SetCancelFlag(&cancel);
    EXPECT_FALSE(cancelled->Connect("slow.example", kSmtpPort));
    EXPECT_EQ(cancelled->GetFailure(), "Send cancelled");
    *release = true;
}

}  // namespace
}  // namespace vellox
