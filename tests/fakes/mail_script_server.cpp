/*
 * Plays a fixed list of steps to the first client that connects to a loopback port. The
 * constructor opens the listener and starts a thread in Run, which accepts, works through script_
 * and then drains the connection. Run and ReadMore fill lines_ and transcript_ under mutex_;
 * Transcript and Lines join the thread before they copy, so a test calls them once its client is
 * done. Loops poll in short slices, so that they soon notice stop_, which the destructor sets.
 */
#include "fakes/mail_script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace vellox::testing {

namespace {

// No step waits longer than this for the client.
constexpr auto kStepBound = std::chrono::seconds(10);
constexpr int kPollMs = 20;

}  // namespace

MailScriptStep Say(std::string text) { return {MailScriptStep::Kind::Say, std::move(text)}; }
MailScriptStep Hear() { return {MailScriptStep::Kind::Hear, {}}; }
MailScriptStep HearData() { return {MailScriptStep::Kind::HearData, {}}; }
MailScriptStep CloseConnection() { return {MailScriptStep::Kind::Close, {}}; }
MailScriptStep SayForever(std::string text) {
    return {MailScriptStep::Kind::SayForever, std::move(text)};
}

MailScriptStep Pause(std::chrono::milliseconds duration) {
    return {MailScriptStep::Kind::Pause, {}, duration};
}

MailScriptServer::MailScriptServer(std::vector<MailScriptStep> script)
    : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left 0, so bind picks a free one and getsockname reads it back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // No thread runs and port_ stays 0, so Transcript and Lines return empty results at once.
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

MailScriptServer::~MailScriptServer() {
    // Set before the join, or Run could wait out its bounds; listener_ is closed last because Run
    // still polls it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string MailScriptServer::Transcript() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::vector<std::string> MailScriptServer::Lines() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return lines_;
}

// Reads what the client has written within one poll; false once it has
// closed, on an error or when the test is over.
bool MailScriptServer::ReadMore(int connection, std::string& pending) {
    pollfd entry{connection, POLLIN, 0};
    // Silence isn't an end: with nothing to read this returns true, so callers loop under their
    // own time limit.
    if (::poll(&entry, 1, kPollMs) <= 0) return !stop_;
    char buffer[4096];
    ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::lock_guard lock(mutex_);
    transcript_.append(buffer, static_cast<std::size_t>(got));
    return !stop_;
}

void MailScriptServer::Run() {
    using Clock = std::chrono::steady_clock;
    int connection = -1;
    for (auto end = Clock::now() + kStepBound; connection < 0 && !stop_ && Clock::now() < end;) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) > 0) connection = ::accept(listener_, nullptr, nullptr);
    }
    if (connection < 0) return;

    std::string pending;  // heard but not yet taken by a Hear step
    bool open = true;
    // Searches pending before reading, since one read may bring several lines. With "EHLO
    // a\r\nMAIL" pending and "\r\n" as end, at is 6, so 8 bytes go to lines_ and "MAIL" stays for
    // the next step. A timeout or closed client clears open, which skips the remaining steps.
    auto hearUpTo = [&](const std::string& end) {
        auto limit = Clock::now() + kStepBound;
        std::size_t at;
        while ((at = pending.find(end)) == std::string::npos) {
            if (!open || Clock::now() > limit || !ReadMore(connection, pending)) {
                open = false;
                return;
            }
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, at + end.size()));
        pending.erase(0, at + end.size());
    };
    for (const MailScriptStep& step : script_) {
        if (!open) break;
        switch (step.kind) {
            case MailScriptStep::Kind::Say:
                // MSG_NOSIGNAL makes a send to a closed client return an error instead of killing
                // the test program with SIGPIPE.
                open = ::send(connection, step.text.data(), step.text.size(), MSG_NOSIGNAL) >= 0;
                break;
            case MailScriptStep::Kind::Hear:
                hearUpTo("\r\n");
                break;
            case MailScriptStep::Kind::HearData:
                hearUpTo("\r\n.\r\n");
                break;
            case MailScriptStep::Kind::Close:
                ::close(connection);
                // Keeps the drain at the end from reading and closing this descriptor again.
                connection = -1;
                open = false;
                break;
            case MailScriptStep::Kind::Pause: {
                // A pause longer than kStepBound is cut to it: 30 seconds becomes 10.
                auto until = Clock::now() + std::min<Clock::duration>(step.pause, kStepBound);
                while (open && Clock::now() < until) open = ReadMore(connection, pending);
                break;
            }
            case MailScriptStep::Kind::SayForever: {
                auto limit = Clock::now() + kStepBound;
                while (!stop_ && Clock::now() < limit) {
                    pollfd entry{connection, POLLOUT, 0};
                    if (::poll(&entry, 1, kPollMs) <= 0) continue;
                    if ((entry.revents & (POLLERR | POLLHUP)) != 0) break;
                    // MSG_DONTWAIT keeps a client that has stopped reading from blocking the
                    // thread here, where it would see neither stop_ nor the limit.
                    if (::send(connection, step.text.data(), step.text.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno != EAGAIN && errno != EWOULDBLOCK) {
                        break;
                    }
                    // Take what the client wrote meanwhile, so its QUIT is kept.
                    pollfd in{connection, POLLIN, 0};
                    // The zero timeout keeps the flood going when the client is silent; ReadMore
                    // alone would wait up to kPollMs.
                    if (::poll(&in, 1, 0) > 0 && !ReadMore(connection, pending)) break;
                }
                // Steps after a SayForever are never played, but the connection still gets drained
                // below.
                open = false;
                break;
            }
        }
    }
    // Keep what else the client writes until it closes.
    if (connection >= 0) {
        // What arrives here goes to the transcript only; Lines doesn't show it.
        auto limit = Clock::now() + kStepBound;
        while (Clock::now() < limit && ReadMore(connection, pending)) {
        }
        ::close(connection);
    }
}

}  // namespace vellox::testing
