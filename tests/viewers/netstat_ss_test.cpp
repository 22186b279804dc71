// The connection-table walk against `ss -tuna` in a network namespace of its
// own, where only the sockets this test opens exist: IPv4, IPv6 and
// dual-stack listeners, their connections, a time-wait socket and UDP
// sockets, held by this process and by a child of another name.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/viewers_fakes.h"
#include "platform/InetMibAgent.h"
#include "platform/IpAddress.h"
#include "viewers/NetstatEntries.h"
#include "viewers/NetstatSource.h"

namespace vellox {
namespace {

// Opens a known set of TCP and UDP sockets in a fresh network namespace and checks that two
// independent readings of them agree: ss output and the connection-table walk. Both sides are
// reduced to the same sorted text lines, so one vector comparison covers protocol, state,
// addresses, ports and owner. A forked child holds some of the sockets; one pipe carries its ports
// and its accepted descriptor to the parent, and the other is just held open until the child
// should exit. Without root or the ss program the test skips itself.
bool FindProgram(const std::string& name, std::string* path) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
    }
    return false;
}

// Runs a program with an argument vector and returns its standard output.
std::string RunAndRead(const std::vector<std::string>& argv) {
    int out[2];
    // A pipe that cannot be made gives an empty text, and so does a program that cannot be
    // started: the child then exits with 127 and the status is not looked at.
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // execv wants an array of plain pointers ended by a null one. The pointers borrow the
        // strings in argv, which stay alive in the child's own copy of memory.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end by now; while it held one, read would not report end of
    // file after the child is done.
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(out[0]);
    // Waiting comes after reading to the end. The other way round, a child with more output than
    // the pipe holds would block in write while the parent blocks here.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// The loopback interface of a new network namespace starts down. The socket serves as a handle for
// the two ioctl calls, and the current flags are read first so that IFF_UP is added to them
// instead of replacing them.
bool BringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

// "127.0.0.1:80", "[::ffff:127.0.0.1]:80", "[::]:*", "*:80" (an IPv6 socket
// that takes both families): the address as the table shows it (a mapped
// address as IPv4) and the port (0 for "*").
bool ParseSsEndpoint(const std::string& text, std::string* shown) {
    // The last colon parts address and port, because an IPv6 address has colons itself: "[::1]:80"
    // splits into "[::1]" and "80".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string address = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (address == "*") address = "::";
    // Brackets go before parsing, so "[::]" becomes "::". The size check keeps a bare "[]" from
    // turning into an empty address.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    std::optional<IpAddress> parsed = IpAddress::Parse(address);
    if (!parsed) return false;
    const IpAddress value = parsed->IsV6() ? IpAddress::FromV6Unmapped(parsed->bytes()) : *parsed;
    *shown = value.Text() + " " + (port == "*" ? "0" : port);
    return true;
}

// The owner ss names in users:(("name",pid=N,fd=M),...): the holder with the
// lowest PID, as "name (PID)"; an em dash when it names none.
std::string SsOwner(const std::string& users) {
    // The bytes are the em dash in UTF-8, which has to equal what FormatOwner returns for a socket
    // without a known holder. A bestPid of -1 means that no holder has been read yet.
    std::string best = "\xe2\x80\x94";
    long bestPid = -1;
    // The pattern is a parenthesis followed by a quote, so the outer parenthesis of the list is
    // passed over and each match starts one holder.
    for (std::size_t at = users.find("(\""); at != std::string::npos;
         at = users.find("(\"", at + 1)) {
        const std::size_t nameStart = at + 2;
        const std::size_t nameEnd = users.find('"', nameStart);
        // nameEnd is at the closing quote, and the six characters from there must be the quote,
        // the comma and "pid=". Anything else ends the scan with the best holder found so far.
        if (nameEnd == std::string::npos || users.compare(nameEnd, 6, "\",pid=") != 0) break;
        const long pid = std::strtol(users.c_str() + nameEnd + 6, nullptr, 10);
        // With holders of PID 300 and then 200 the result names 200. One process holding the
        // socket through two descriptors keeps its first mention.
        if (bestPid < 0 || pid < bestPid) {
            bestPid = pid;
            best = users.substr(nameStart, nameEnd - nameStart) + " (" + std::to_string(pid) + ")";
        }
    }
    return best;
}

// One line per socket: "tcp ESTAB 127.0.0.1 40000 127.0.0.1 5000 name (PID)";
// UDP lines without state and far end, which the table does not show.
std::vector<std::string> SsSockets(const std::string& ss) {
    std::vector<std::string> lines;
    // The options select TCP and UDP sockets in every state, with numeric ports, no header line
    // and the owning processes. A header would end up among the lines as an unparsed one.
    std::istringstream text(RunAndRead({ss, "-tunaHp"}));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        std::string netid, state, recvQ, sendQ, local, peer;
        if (!(fields >> netid >> state >> recvQ >> sendQ >> local >> peer)) continue;
        // What follows the sixth field is the owner list. It is empty for a socket without owner,
        // and SsOwner then returns the dash.
        std::string users;
        std::getline(fields, users);
        std::string localShown, peerShown;
        if (!ParseSsEndpoint(local, &localShown) || !ParseSsEndpoint(peer, &peerShown)) {
            // A line that cannot be read is kept under a prefix no walked line has, so the
            // comparison fails and shows it instead of quietly losing a socket.
            lines.push_back("unparsed: " + line);
            continue;
        }
        if (netid == "udp") {
            lines.push_back("udp " + localShown + " " + SsOwner(users));
        } else {
            lines.push_back(netid + " " + state + " " + localShown + " " + peerShown + " " +
                            SsOwner(users));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The numbers start at 1, so state 5 reads kNames[4], "ESTAB". A number outside 1 to 11 gives "?",
// which differs from every name in the table.
const char* SsStateName(int mibState) {
    static const char* const kNames[] = {"CLOSE",    "LISTEN",     "SYN-SENT",   "SYN-RECV",
                                         "ESTAB",    "FIN-WAIT-1", "FIN-WAIT-2", "CLOSE-WAIT",
                                         "LAST-ACK", "CLOSING",    "TIME-WAIT"};
    return mibState >= 1 && mibState <= 11 ? kNames[mibState - 1] : "?";
}

// Walks the tables through an agent of its own and takes only the owner text from source. The
// checks are EXPECT and not ASSERT because ASSERT can't be used in a function that returns a
// value.
std::vector<std::string> WalkedSockets(NetstatSource& source) {
    auto agent = std::make_shared<InetMibAgent>("/proc");
    const AgentEntryPoints points = MakeAgentEntryPoints(agent);
    std::vector<NetstatEntry> tcp, udp;
    EXPECT_TRUE(CollectTcpEntries(points.query, &tcp));
    EXPECT_TRUE(CollectUdpEntries(points.query, &udp));
    std::vector<std::string> lines;
    // The form must stay the same as the one ParseSsEndpoint builds: address, one space, decimal
    // port.
    auto end = [](const IpAddress& a, int port) { return a.Text() + " " + std::to_string(port); };
    for (const NetstatEntry& e : tcp) {
        lines.push_back(std::string("tcp ") + SsStateName(e.state) + " " +
                        end(e.localAddress, e.localPort) + " " +
                        end(e.remoteAddress, e.remotePort) + " " + source.FormatOwner(e.process));
    }
    for (const NetstatEntry& e : udp) {
        lines.push_back("udp " + end(e.localAddress, e.localPort) + " " +
                        source.FormatOwner(e.process));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Returns a bound socket, or -1 when a step fails. The port is left at zero so that the kernel
// picks a free one, which PortOf then reads back. For IPv4 v6only has no effect.
int Bound(int family, int type, const char* address, bool v6only = true) {
    const int fd = ::socket(family, type, 0);
    if (fd < 0) return -1;
    if (family == AF_INET6) {
        // Set in both directions, since the default for new sockets is a system setting, and
        // before bind, because it cannot be changed afterwards.
        const int flag = v6only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &flag, sizeof flag);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, address, &a.sin6_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    }
    if (type == SOCK_STREAM && ::listen(fd, 8) != 0) return -1;
    return fd;
}

// The storage type has room for either family, and ss_family tells which layout to read. The port
// is turned from network into host byte order.
int PortOf(int fd) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Returns the connected socket or -1. The call can finish before anyone accepts, because the
// kernel completes the handshake for a listening socket; this is why one thread can connect first
// and accept next.
int Connect(int family, const char* address, int port) {
    const int fd = ::socket(family, SOCK_STREAM, 0);
    int rc;
    if (family == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, address, &a.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    return rc == 0 ? fd : -1;
}

TEST(NetstatAgainstSs, SameSocketsAndOwnersInANamespaceOfItsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    std::string ss;
    if (!FindProgram("ss", &ss)) GTEST_SKIP() << "ss (iproute2) is not installed";
    // The main thread's namespace is the one /proc/net shows this process.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    ASSERT_TRUE(BringLoopbackUp());

    // A child of another name holds an IPv6-only listener, the connection it
    // accepts and a UDP socket on every address of both families.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t peer = ::fork();
    ASSERT_GE(peer, 0);
    if (peer == 0) {
        ::prctl(PR_SET_NAME, "vellox-peer");
        ::alarm(60);  // never outlives a test that failed to let it go
        ::close(ready[0]);
        ::close(hold[1]);
        const int listener = Bound(AF_INET6, SOCK_STREAM, "::1");
        const int udp = Bound(AF_INET6, SOCK_DGRAM, "::", false);
        const int ports[2] = {PortOf(listener), PortOf(udp)};
        // Both ports go out in one small write, which a pipe delivers whole, so the parent can
        // read them with a single call.
        if (::write(ready[1], ports, sizeof ports) != sizeof ports) ::_exit(1);
        // Blocks until the parent connects. Sending the result on tells the parent that the
        // connection now has a holder, or that accept failed.
        const int accepted = ::accept(listener, nullptr, nullptr);
        if (::write(ready[1], &accepted, sizeof accepted) != sizeof accepted) ::_exit(1);
        char byte;
        // No byte is ever sent. The read returns zero once the parent closes its end of the pipe,
        // and until then the child's sockets stay open.
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    // The parent has closed its copy of the write end, so a child that died early makes this read
    // return short and the test fails instead of hanging.
    int peerPorts[2] = {};
    ASSERT_EQ(::read(ready[0], peerPorts, sizeof peerPorts),
              static_cast<ssize_t>(sizeof peerPorts));

    std::vector<int> fds;
    auto keep = [&fds](int fd) {
        fds.push_back(fd);
        return fd;
    };
    const int v4Listener = keep(Bound(AF_INET, SOCK_STREAM, "127.0.0.1"));
    const int dualListener = keep(Bound(AF_INET6, SOCK_STREAM, "::", false));
    const int v6Listener = keep(Bound(AF_INET6, SOCK_STREAM, "::", true));
    // Checked before the ports are asked for below; the same loop further down covers the sockets
    // added after this point.
    for (int fd : fds) ASSERT_GE(fd, 0);
    // IPv4 to IPv4, IPv4 to the dual-stack listener (a mapped peer), IPv6 to the child.
    keep(Connect(AF_INET, "127.0.0.1", PortOf(v4Listener)));
    keep(::accept(v4Listener, nullptr, nullptr));
    keep(Connect(AF_INET, "127.0.0.1", PortOf(dualListener)));
    keep(::accept(dualListener, nullptr, nullptr));
    keep(Connect(AF_INET6, "::1", PortOf(v6Listener)));
    keep(::accept(v6Listener, nullptr, nullptr));
    keep(Connect(AF_INET6, "::1", peerPorts[0]));
    int peerAccepted = -1;
    // Until the child has accepted, its end of the connection belongs to no process, and the owner
    // comparison would depend on timing.
    ASSERT_EQ(::read(ready[0], &peerAccepted, sizeof peerAccepted),
              static_cast<ssize_t>(sizeof peerAccepted));
    ASSERT_GE(peerAccepted, 0);
    // A connection this side closes first stays in time-wait, without owner.
    {
        // The pause between the two closes lets the client's end be first, so the client side goes
        // to time-wait. Neither descriptor is kept in fds, as both are closed here.
        const int client = Connect(AF_INET, "127.0.0.1", PortOf(v4Listener));
        const int server = ::accept(v4Listener, nullptr, nullptr);
        ASSERT_GE(client, 0);
        ASSERT_GE(server, 0);
        ::close(client);
        ::usleep(20000);
        ::close(server);
    }
    keep(Bound(AF_INET, SOCK_DGRAM, "127.0.0.1"));
    keep(Bound(AF_INET6, SOCK_DGRAM, "::1"));
    for (int fd : fds) ASSERT_GE(fd, 0);

    viewer_test::RecordingPrompter prompter;
    NetstatEnvironment env;
    env.prompter = &prompter;
    NetstatSource source(env);
    // Sockets that close settle within moments; compare once nothing moves.
    std::vector<std::string> expected, walked;
    // Up to 20 rounds with 50 ms pauses, about a second in all. The walk is taken between two ss
    // readings, and a match counts only if both equal it. If no round matches, the last readings
    // go to the checks below and show the difference.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ::usleep(50000);
        expected = SsSockets(ss);
        walked = WalkedSockets(source);
        if (expected == walked && expected == SsSockets(ss)) break;
    }
    auto joined = [](const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    };
    EXPECT_EQ(joined(walked), joined(expected));

    // What the test opened is all there: 4 listeners, 4 connections seen from
    // both ends, the time-wait one, 3 UDP sockets.
    EXPECT_EQ(expected.size(), 4u + 8u + 1u + 3u) << joined(expected);
    const std::string self = " (" + std::to_string(::getpid()) + ")";
    const std::string child = "vellox-peer (" + std::to_string(peer) + ")";
    auto count = [&](const std::string& part) {
        return std::count_if(walked.begin(), walked.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(count(child), 3);  // listener, accepted, UDP
    EXPECT_EQ(count("TIME-WAIT"), 1);
    EXPECT_EQ(count("tcp ESTAB 127.0.0.1 " + std::to_string(PortOf(dualListener))), 1);  // mapped
    // Of the 16 sockets, three belong to the child and the time-wait one to nobody, which leaves
    // 12 for this process.
    EXPECT_EQ(count(self), static_cast<long>(expected.size()) - 3 - 1);
    EXPECT_TRUE(prompter.Messages().empty());

    ::close(hold[1]);
    ::close(ready[0]);
    for (int fd : fds) ::close(fd);
    int status = 0;
    ::waitpid(peer, &status, 0);
}

}  // namespace
}  // namespace vellox
