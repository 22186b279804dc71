/*
 * Runs a live capture for a window that holds the other end of a stream socket given by descriptor
 * number. Reports, text lines, errors and counters leave as encoded messages through one shared
 * ChannelWriter, while stop and reload requests come back on the same descriptor. The command
 * entry cuts the rights, checks the arguments and the socket, then hands over to the serving loop.
 * That loop needs its order: signals blocked and the capturing thread made first, the profile and
 * outputs set before capture starts, and at the end capture joined before the reports are
 * finished.
 */
#include "monitor_serve.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "monitor_capturing_thread.h"
#include "monitor_host.h"
#include "monitor_interface_lock.h"
#include "monitor_rights.h"
#include "platform/CaptureStatistics.h"
#include "platform/FileKeyStore.h"
#include "platform/PcapDriver.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"
#include "report/EventOutputs.h"
#include "report/EventOutputsSink.h"
#include "report/LogFileSink.h"
#include "report/MonitorMessages.h"
#include "report/NameResolver.h"
#include "report/ReportPipeline.h"

namespace vellox {

namespace {

// The channel's sending end; any thread sends whole frames. Once the window
// is gone every later message is dropped.
class ChannelWriter {
  public:
    explicit ChannelWriter(int fd) : fd_(fd) {}
    // Encoding needs no lock, but the whole sending loop does: two threads' frames must not mix in
    // the byte stream. A send may take only part, so if 3000 of 5000 bytes went, the next call
    // starts at byte 3000 with 2000 left.
    void Send(const MonitorMessage& message) {
        const std::string frame = EncodeMonitorMessage(message);
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t sent = 0;
        while (!broken_ && sent < frame.size()) {
            const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Never reset: part of a frame may already have gone, and a later frame would be
                // read as its missing rest.
                broken_ = true;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    bool Broken() {
        std::lock_guard<std::mutex> lock(mutex_);
        return broken_;
    }

  private:
    // Borrowed, not closed here.
    int fd_;
    std::mutex mutex_;
    bool broken_ = false;
};

// What the rules and the log file say to the window goes down the channel;
// the dialogs and the tray are the window's own, from the attack messages.
class ServedTarget : public WindowlessReportTarget {
  public:
    explicit ServedTarget(ChannelWriter& channel) : channel_(channel) {}
    void AddLine(const std::string& line) override { AddLines(&line, 1); }
    // The lines of one call travel in one message, so another thread's lines cannot fall between
    // them.
    void AddLines(const std::string* lines, std::size_t count) override {
        MonitorMessage message;
        message.kind = MonitorMessageKind::Lines;
        message.lines.assign(lines, lines + count);
        channel_.Send(message);
        lineCount_ += static_cast<int>(count);
    }
    void ShowError(const std::string& text, const std::string& caption) override {
        MonitorMessage message;
        message.kind = MonitorMessageKind::Error;
        // Told apart by position alone: the text first, then the caption.
        message.lines = {text, caption};
        channel_.Send(message);
    }

  private:
    ChannelWriter& channel_;
};

// Passes reports on as data instead of text lines. It keeps only a reference, so the writer must
// outlive it; Serve declares the channel first for that reason.
class ChannelSink : public ReportSink {
  public:
    explicit ChannelSink(ChannelWriter& channel) : channel_(channel) {}
    void OnAttack(const AttackEvent& event) override {
        MonitorMessage message;
        message.kind = MonitorMessageKind::Attack;
        message.event = event;
        channel_.Send(message);
    }
    void OnHeldBack(const HeldBackSummary& summary) override {
        MonitorMessage message;
        message.kind = MonitorMessageKind::HeldBack;
        message.summary = summary;
        channel_.Send(message);
    }

  private:
    ChannelWriter& channel_;
};

// The window's messages: false once the channel is closed or damaged.
bool ReadCommands(int fd, MonitorMessageDecoder& decoder, bool& stop) {
    char buffer[4096];
    // Must not block, or the serving loop would stop looking at signals and counters. Nothing to
    // read yet counts as an open channel; zero bytes mean that the other end has closed.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) return false;
    decoder.Feed(buffer, static_cast<std::size_t>(n));
    MonitorMessage message;
    std::string error;
    // One read may hold several messages or end inside one. The caller's decoder is kept between
    // calls, so an unfinished message is completed by a later read.
    for (;;) {
        const MonitorMessageDecoder::Result result = decoder.Next(message, error);
        if (result == MonitorMessageDecoder::Result::NeedMore) return true;
        if (result == MonitorMessageDecoder::Result::Damaged) {
            std::fprintf(stderr, "vellox-monitor: the window sent %s\n", error.c_str());
            return false;
        }
        // Only ever set, so messages that follow a stop request do not take it back.
        if (message.kind == MonitorMessageKind::Stop) stop = true;
        if (message.kind == MonitorMessageKind::ReloadSettings) GetDetectionSettings(true);
    }
}

// Takes a whole decimal number from 3 to 65535 and leaves fd alone otherwise. "7" gives 7; "7x"
// fails because parsing ends before the x, and "2" because 0 to 2 are the standard streams.
bool ParseDescriptor(const char* text, int& fd) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 3 || value > 65535) return false;
    fd = static_cast<int>(value);
    return true;
}

int Serve(int fd, const std::string& adapterKey) {
    // Blocked before any thread is made, because new threads inherit the mask. A thread without it
    // could take SIGTERM by default action and end the process before the window gets its Stopped
    // message.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    ChannelWriter channel(fd);
    ServedTarget target(channel);
    HeadlessHost host(adapterKey, target);

    // Made first: from here on this thread holds no right, before it makes
    // any other thread or reads a file.
    CapturingThread monitor;
    SetPacketDriverFactory(
        []() -> std::unique_ptr<PacketDriver> { return std::make_unique<PcapDriver>(); });
    // A headless monitor of the interface in this folder would write every
    // record into the same vellox.log: the window is told, nothing captures.
    InterfaceLock lock;
    std::string lockMessage;
    const InterfaceLock::Result taken = lock.Take(adapterKey, lockMessage);
    // When the lock is merely unavailable, the window is told and the capture goes on; only a lock
    // held by another ends the run.
    if (taken != InterfaceLock::Result::Taken) target.AddLine("vellox-monitor: " + lockMessage);
    if (taken == InterfaceLock::Result::HeldByAnother) {
        MonitorMessage stopped;
        stopped.kind = MonitorMessageKind::Stopped;
        stopped.code = 5;
        channel.Send(stopped);
        return 5;
    }

    // Settings from the user's settings folder (HOME, XDG_CONFIG_HOME); the
    // event outputs as the Options name them.
    const FileKeyStoreRoots roots = FileKeyStore::CurrentUserRoots();
    FileKeyStore store(roots);
    SettingsStore settings(store, profile::kRootPath);
    // The profile and the event outputs are locals reached through global pointers, so both must
    // be cleared before this function returns.
    SetProfile(&settings);
    EventOutputs outputs([](const std::string& notice) {
        std::fprintf(stderr, "vellox-monitor: %s\n", notice.c_str());
    });
    outputs.ConfigureFromProfile(settings, "vellox");
    if (outputs.Active()) SetEventOutputs(&outputs);
    GetDetectionSettings(true);

    ReportPipeline reports;
    ChannelSink window(channel);
    LogFileSink logFile(target);
    EventOutputsSink events;
    reports.AddSink(window);
    reports.AddSink(logFile);
    reports.AddSink(events);
    reports.TellLossesTo(target);
    NameResolver names(EngineResolver());
    reports.LookUpNames(names, std::chrono::milliseconds(kNameLookupTimeLimitMs));
    target.UsePipeline(&reports);
    PrepareMonitor();
    SetInterfaceFollowing(true);
    monitor.Run(host);

    MonitorMessageDecoder decoder;
    bool stopAsked = false;
    MonitorMessage sentCounters;  // none yet: a Lines message never equals counters
    pollfd wait{fd, POLLIN, 0};
    while (!MonitorEnded()) {
        wait.revents = 0;
        // Waits a tenth of a second at most, which bounds how late a signal, a broken channel or
        // the monitor's end is noticed.
        const int ready = ::poll(&wait, 1, 100);
        bool open = true;
        if (ready > 0) open = ReadCommands(fd, decoder, stopAsked);
        const struct timespec now = {0, 0};
        const int signal = sigtimedwait(&stopSignals, nullptr, &now);
        // A window that is gone has no one to show reports to: stop too.
        if (stopAsked || !open || signal == SIGINT || signal == SIGTERM || channel.Broken()) {
            RequestMonitorStop();
            if (!open) wait.events = 0;
        }
        const MonitorMessage counters =
            CountersMessage(PacketsProcessed.load(), BuffersFree.load(),
                            LatestCaptureStatistics(), reports.ReportsLost());
        // Sent only on change, so a quiet interface does not fill the channel.
        if (!SameCounters(counters, sentCounters)) {
            channel.Send(counters);
            sentCounters = counters;
        }
    }
    // The capture must have ended before the reports are finished, or new ones could still arrive.
    // The pipeline and outputs are detached only after that.
    monitor.Join();
    reports.Finish();
    target.UsePipeline(nullptr);
    SetEventOutputs(nullptr);
    outputs.Flush();
    SetProfile(nullptr);
    // Sent even if unchanged, and after the reports are finished, so the window's last loss count
    // is final.
    channel.Send(CountersMessage(PacketsProcessed.load(), 0, LatestCaptureStatistics(),
                                 reports.ReportsLost()));
    // Never having received comes first: it gives 1 even if the capture was also lost. A loss
    // after receiving gives 4, any other end 0.
    const int code = !MonitorEverReceived() ? 1 : MonitorCaptureLost() ? 4 : 0;
    MonitorMessage stopped;
    stopped.kind = MonitorMessageKind::Stopped;
    stopped.code = code;
    channel.Send(stopped);
    return code;
}

}  // namespace

bool IsServeCommand(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--serve") == 0;
}

int RunServeCommand(int argc, char** argv) {
    // Of the rights the program may have been given, only the capture right stays.
    if (!KeepOnlyCaptureRight()) {
        std::fprintf(stderr, "vellox-monitor: cannot set its rights: %s\n", std::strerror(errno));
        return 2;
    }
    int fd = -1;
    // The count is tested first, so the later tests may index up to argv[4]: "--serve 7
    // --interface eth0" makes five with the program's name.
    if (argc != 5 || !ParseDescriptor(argv[2], fd) || std::strcmp(argv[3], "--interface") != 0 ||
        argv[4][0] == '\0') {
        std::fprintf(stderr, "vellox-monitor: usage: vellox-monitor --serve FD --interface NAME\n");
        return 2;
    }
    int type = 0;
    socklen_t length = sizeof type;
    // Fails for a closed descriptor or one that is no socket. Datagram sockets are refused as
    // well, since frames may be sent in pieces and need an ordered byte stream.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
        std::fprintf(stderr, "vellox-monitor: --serve %d: not a stream socket\n", fd);
        return 2;
    }
    return Serve(fd, argv[4]);
}

}  // namespace vellox
