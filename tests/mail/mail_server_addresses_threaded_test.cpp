// A server name with several addresses, IPv4 and IPv6, against real sockets
// on loopback: every address sits on the same port, and each is either a
// listener that talks like a mail server, a port that refuses (bound, not
// listening) or a listener whose queue is full, so that a connection to it
// never completes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail/MailSocket.h"
#include "mail/SmtpClient.h"

namespace vellox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Peer { Talks, Refuses, NeverAnswers };

constexpr char kName[] = "mail.example.test";

const char* Name(MailConnectError error) {
    switch (error) {
        case MailConnectError::None:
            return "None";
        case MailConnectError::NotResolved:
            return "NotResolved";
        case MailConnectError::Refused:
            return "Refused";
        case MailConnectError::TimedOut:
            return "TimedOut";
        case MailConnectError::Cancelled:
            return "Cancelled";
    }
    return "?";
}

IpAddress Address(const char* text) { return *IpAddress::Parse(text); }

// One socket address of `address` and `port` for bind and connect.
socklen_t SocketAddress(const IpAddress& address, std::uint16_t port, sockaddr_storage& out) {
    out = {};
    if (address.IsV6()) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(v6->sin6_addr.s6_addr, address.bytes(), 16);
        return sizeof *v6;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = address.V4NetworkOrder();
    return sizeof *v4;
}

// The peers of one case, all on one port, closed when it ends. A talking
// peer greets, answers each line with 250 (QUIT with 221) and keeps what it
// heard.
class LoopbackPeers {
  public:
    struct Spec {
        const char* address;
        Peer peer;
    };

    explicit LoopbackPeers(const std::vector<Spec>& specs) {
        // The first socket picks the port; another program may hold it on
        // one of the other addresses, so a few ports are tried.
        for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
            CloseAll();
            ready_ = Open(specs);
        }
        if (ready_) talker_ = std::thread([this] { Talk(); });
    }
    ~LoopbackPeers() {
        stop_ = true;
        if (talker_.joinable()) talker_.join();
        CloseAll();
    }
    bool Ready() const { return ready_; }
    std::uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_; }
    // Valid once the peers are closed or the client has said QUIT.
    std::string Heard() {
        stop_ = true;
        if (talker_.joinable()) talker_.join();
        return heard_;
    }

  private:
    bool Open(const std::vector<Spec>& specs) {
        port_ = 0;
        for (const Spec& spec : specs) {
            const IpAddress address = Address(spec.address);
            int fd = ::socket(address.IsV6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            fds_.push_back(fd);
            int on = 1;
            if (address.IsV6()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_storage bound;
            socklen_t length = SocketAddress(address, port_, bound);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), length) != 0) return false;
            if (port_ == 0) {
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
                port_ = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
            }
            if (spec.peer == Peer::Refuses) continue;
            if (::listen(fd, 0) != 0) return false;
            if (spec.peer == Peer::Talks) {
                talking_ = fd;
                continue;
            }
            // A queue of length 0 still takes a connection or two; once
            // they are in, the system drops every further attempt.
            for (int i = 0; i < 2; ++i) {
                int filler = ::socket(address.IsV6() ? AF_INET6 : AF_INET,
                                      SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                SocketAddress(address, port_, bound);
                ::connect(filler, reinterpret_cast<sockaddr*>(&bound), length);
                fds_.push_back(filler);
            }
        }
        std::this_thread::sleep_for(100ms);
        return true;
    }

    void Talk() {
        // Bounded by the stop flag and by the client: each wait is 50 ms.
        while (!stop_ && talking_ >= 0) {
            pollfd entry{talking_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            int connection = ::accept(talking_, nullptr, nullptr);
            if (connection < 0) continue;
            ++accepted_;
            Converse(connection);
            ::close(connection);
        }
    }

    void Converse(int connection) {
        auto say = [&](const char* text) {
            ::send(connection, text, std::strlen(text), MSG_NOSIGNAL);
        };
        say("220 peer ready\r\n");
        std::string line;
        while (!stop_) {
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char c;
            if (::recv(connection, &c, 1, 0) != 1) return;
            heard_ += c;
            line += c;
            if (c != '\n') continue;
            const bool quit = line.rfind("QUIT", 0) == 0;
            say(quit ? "221 bye\r\n" : "250 ok\r\n");
            if (quit) return;
            line.clear();
        }
    }

    void CloseAll() {
        for (int fd : fds_) ::close(fd);
        fds_.clear();
        talking_ = -1;
    }

    std::vector<int> fds_;
    int talking_ = -1;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::string heard_;
    std::thread talker_;
};

// A socket whose name look-up gives `addresses`, with `limit` for the look-up
// and for all the connection attempts together.
std::unique_ptr<CMailSocket> SocketFor(std::vector<IpAddress> addresses,
                                       std::chrono::milliseconds limit,
                                       const std::atomic<bool>* cancel = nullptr) {
    auto socket =
        std::make_unique<CMailSocket>([addresses](const std::string&) { return addresses; });
    socket->SetLimits({limit, cancel});
    return socket;
}

TEST(MailServerAddresses, EachAddressIsTriedInTurnWithinOneLimit) {
    const struct {
        const char* what;
        std::vector<LoopbackPeers::Spec> peers;
        MailConnectError error;
    } cases[] = {
        {"refused, then IPv6 talks",
         {{"127.0.0.1", Peer::Refuses}, {"::1", Peer::Talks}},
         MailConnectError::None},
        {"only IPv6", {{"::1", Peer::Talks}}, MailConnectError::None},
        // The first may take only its share of the limit.
        {"no answer, then IPv6 talks",
         {{"127.0.0.2", Peer::NeverAnswers}, {"::1", Peer::Talks}},
         MailConnectError::None},
        {"IPv6 refused, then IPv4 talks",
         {{"::1", Peer::Refuses}, {"127.0.0.1", Peer::Talks}},
         MailConnectError::None},
        {"all refused",
         {{"127.0.0.1", Peer::Refuses}, {"::1", Peer::Refuses}},
         MailConnectError::Refused},
        {"a refusal outweighs no answer",
         {{"127.0.0.2", Peer::NeverAnswers}, {"::1", Peer::Refuses}},
         MailConnectError::Refused},
        {"none answers",
         {{"127.0.0.2", Peer::NeverAnswers},
          {"::1", Peer::NeverAnswers},
          {"127.0.0.3", Peer::NeverAnswers}},
         MailConnectError::TimedOut},
        {"no addresses", {}, MailConnectError::NotResolved},
    };
    constexpr auto kLimit = 900ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeers peers(c.peers);
        ASSERT_TRUE(peers.Ready()) << "no loopback port free on every address (IPv6 missing?)";
        std::vector<IpAddress> addresses;
        for (const auto& p : c.peers) addresses.push_back(Address(p.address));
        auto socket = SocketFor(addresses, kLimit);
        ASSERT_TRUE(socket->Create());
        const auto start = Clock::now();
        const bool connected = socket->Connect(kName, peers.Port());
        const auto took = Clock::now() - start;
        EXPECT_EQ(connected, c.error == MailConnectError::None);
        EXPECT_STREQ(Name(socket->LastConnectError()), Name(c.error));
        // Three silent addresses must not cost three limits.
        EXPECT_LT(took, kLimit + 400ms);
        if (connected) {
            char greeting[64] = {};
            for (int i = 0; i < 100 && socket->Receive(greeting, sizeof greeting - 1) == 0; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_STREQ(greeting, "220 peer ready\r\n");
        }
        socket->Close();
        EXPECT_EQ(peers.Accepted(), connected ? 1 : 0);
    }
}

TEST(MailServerAddresses, CancelDuringTheAttemptsEndsAtOnceAndTriesNoMore) {
    LoopbackPeers peers({{"127.0.0.2", Peer::NeverAnswers}, {"::1", Peer::Talks}});
    ASSERT_TRUE(peers.Ready());
    std::atomic<bool> cancel{false};
    auto socket = SocketFor({Address("127.0.0.2"), Address("::1")}, 10s, &cancel);
    ASSERT_TRUE(socket->Create());
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto start = Clock::now();
    EXPECT_FALSE(socket->Connect(kName, peers.Port()));
    const auto took = Clock::now() - start;
    canceller.join();
    EXPECT_STREQ(Name(socket->LastConnectError()), "Cancelled");
    EXPECT_LT(took, 2s);
    socket->Close();
    EXPECT_EQ(peers.Accepted(), 0);
}

TEST(MailServerAddresses, ConversationWithAServerNamedOnlyByIpv6) {
    LoopbackPeers peers({{"::1", Peer::Talks}});
    ASSERT_TRUE(peers.Ready());
    CSmtpClient client(SocketFor({Address("::1")}, 2s));
    client.SetReplyTimeout(2s);
    ASSERT_TRUE(client.Connect(kName, peers.Port())) << client.GetFailure();
    EXPECT_TRUE(client.Disconnect());
    // EHLO names the local end when the host has no full name.
    EXPECT_EQ(peers.Heard(),
              "EHLO " + ChooseHeloName("", LocalFullHostName(), "[IPv6:::1]") + "\r\nQUIT\r\n");
}

TEST(MailServerAddresses, SystemResolverGivesEitherFamily) {
    // Numeric names are answered without a name server.
    EXPECT_EQ(ResolveMailHost("::1"), std::vector<IpAddress>{Address("::1")});
    EXPECT_EQ(ResolveMailHost("127.0.0.1"), std::vector<IpAddress>{Address("127.0.0.1")});
    EXPECT_EQ(ResolveMailHost("2001:db8::25"), std::vector<IpAddress>{Address("2001:db8::25")});
}

}  // namespace
}  // namespace vellox
