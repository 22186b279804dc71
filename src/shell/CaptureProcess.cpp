/*
 * Runs the capture as a process of its own and carries its reports to the window. Run first tries
 * the socket of a service already watching the adapter and otherwise spawns the capture program on
 * one end of a socket pair; either way it stays in CarryMonitorChannel until the channel ends.
 * Binding hands the window the functions to drive this: Prepare before a run, RequestStop to end
 * it, then StopAcknowledged asked until it says true. The stop functions and the run meet in the
 * channel, the pid and the stop flag, which are changed under the mutex.
 */
#include "shell/CaptureProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/MonitorThread.h"
#include "report/MonitorMessages.h"
#include "report/ReportSink.h"
#include "shell/CaptureWordsExplained.h"
#include "shell/MonitorChannelReader.h"

extern char** environ;

namespace vellox {

namespace {

// How long a stop may take before the capture process is killed.
constexpr std::chrono::seconds kStopTimeLimit{3};
// The descriptor number the capture program is handed its end as.
constexpr int kChildChannel = 3;

std::string ErrorText(int error) { return std::strerror(error); }

// Takes an errno value. Missing permission gets the advice about the group, a missing file its own
// sentence, and other errors the system's text.
std::string StartFailureText(const std::string& program, int error) {
    if (error == EACCES || error == EPERM) return NotInCaptureGroupText(program);
    if (error == ENOENT) {
        return "The capture program " + program + " is missing: network monitoring is off.";
    }
    return "The capture program " + program + " cannot be started (" + ErrorText(error) +
           "): network monitoring is off.";
}

// A stop the program announced itself wins over its exit status. Otherwise the wait status is
// decoded: a child ended by SIGKILL gives "killed by signal 9", one that returned 2 gives "exit
// code 2".
std::string EndText(int status, bool stoppedItself) {
    if (stoppedItself) {
        return "The capture program stopped by itself: network monitoring is off. OK in File > "
               "Options starts it again.";
    }
    std::string how;
    if (WIFSIGNALED(status)) {
        how = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        how = "exit code " + std::to_string(WEXITSTATUS(status));
    }
    return "The capture program ended unexpectedly (" + how +
           "): network monitoring is off. OK in File > Options starts it again.";
}

// A stream socket may take only part of a frame, so the loop goes on from what was sent: if 4 of
// 10 bytes went, the next call offers the 6 from offset 4. MSG_NOSIGNAL turns a vanished reader
// into a false result; without it SIGPIPE could end the whole program.
bool SendAll(int fd, const std::string& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string NotInCaptureGroupText(const std::string& program) {
    return program +
           " is not allowed to capture: add yourself to the vellox group: "
           "sudo usermod -aG vellox $USER, then log in again";
}

CaptureProcess::CaptureProcess(std::string program, std::string serviceFolder)
    : program_(std::move(program)), serviceFolder_(std::move(serviceFolder)) {}

CaptureProcess::~CaptureProcess() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The test matters: kill with -1, the value Run leaves after a child has ended, would signal
    // every process this user may signal.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// The binding holds pointers to members and lambdas over this object, so the object must outlive
// each use of it.
MonitorBinding CaptureProcess::Binding() {
    MonitorBinding binding;
    binding.stopEvent = &stopEvent_;
    binding.buffersFree = &buffersFree_;
    binding.packetsProcessed = &packets_;
    binding.framesDropped = &dropped_;
    binding.reportsLost = &reportsLost_;
    binding.processBody = [this](MonitorHost& host, ReportSink& display) {
        return Run(host, display);
    };
    binding.prepare = [this] { Prepare(); };
    binding.requestStop = [this] { return RequestStop(); };
    binding.stopAcknowledged = [this] { return StopAcknowledged(); };
    binding.settingsChanged = [this] { ReloadSettings(); };
    return binding;
}

// Must come before the run, not within it: a stop requested after Prepare but before the channel
// exists stays noted in stopRequested_, and the run acts on it later.
void CaptureProcess::Prepare() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
    ended_ = false;
    stopEvent_.Reset();
}

bool CaptureProcess::RequestStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no run to end there is nothing to wait for, and false tells the caller so.
    if (ended_) return false;
    stopRequested_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + kStopTimeLimit;
    stopEvent_.Set();
    // Shutdown makes the channel end for the thread reading it but keeps the descriptor number
    // taken; closing is left to that thread. With no channel yet, neither branch runs and the flag
    // alone carries the request.
    if (channel_ >= 0 && attached_) {
        // A service goes on watching: the window only lets go of it.
        ::shutdown(channel_, SHUT_RDWR);
    } else if (channel_ >= 0) {
        MonitorMessage stop;
        stop.kind = MonitorMessageKind::Stop;
        SendAll(channel_, EncodeMonitorMessage(stop));
    }
    return true;
}

bool CaptureProcess::StopAcknowledged() {
    if (ended_) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the deadline the answer is "not yet". With a stop requested at second 10, calls up to
    // second 13 return false, and the first one from then on kills the child and returns true.
    if (!stopRequested_ || std::chrono::steady_clock::now() < stopDeadline_) return false;
    // It did not stop in time: it ends now, and its channel with it.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return true;
}

void CaptureProcess::ReloadSettings() { Send(static_cast<int>(MonitorMessageKind::ReloadSettings)); }

void CaptureProcess::Send(int kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A service keeps its own settings as far as this window goes: messages go only to a capture
    // process started here.
    if (channel_ < 0 || attached_) return;
    MonitorMessage message;
    message.kind = static_cast<MonitorMessageKind>(kind);
    SendAll(channel_, EncodeMonitorMessage(message));
}

// Returns a connected descriptor that the caller must close, or -1, upon which Run starts a
// capture process of its own.
int CaptureProcess::ConnectToService(const std::string& adapter, ReportTarget& window) {
    const std::string path = serviceFolder_ + "/" + adapter;
    struct stat place {};
    struct stat folder {};
    // A slash in the adapter name would lead out of the service folder. lstat does not follow a
    // link, so a link to a socket is turned down as well. The folder's owner is read here for the
    // comparison with the peer below.
    if (adapter.find('/') != std::string::npos || ::lstat(path.c_str(), &place) != 0 ||
        !S_ISSOCK(place.st_mode) || ::lstat(serviceFolder_.c_str(), &folder) != 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 do not.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);  // none listens, or this user may not: the window's own process then
        return -1;
    }
    // Only root or the owner of the services' folder may speak for a service.
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, so they do not depend on anything the other side
    // sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != 0 && peer.uid != folder.st_uid)) {
        window.AddLine(path + " is not a vellox-monitor service's (its owner is user " +
                       std::to_string(peer.uid) + "): not attached.");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes over `fd` and closes it when the channel ends. Returns 0 for a plain end and -1 for a
// damaged channel.
int CaptureProcess::Attach(int fd, const std::string& adapter, MonitorHost& host,
                           ReportSink& display) {
    ReportTarget& window = host.Reports();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel_ = fd;
        attached_ = true;
        // A stop that came while connecting found no channel to shut down, so it is carried out
        // here and the reading below ends at once.
        if (stopRequested_) ::shutdown(fd, SHUT_RDWR);
    }
    const ChannelOutputs outputs{window,       display,  packets_,    packets_.load(),
                                 buffersFree_, dropped_, dropped_.load(), reportsLost_,
                                 reportsLost_.load()};
    const ChannelEnd end = CarryMonitorChannel(fd, outputs);
    bool stopAsked = false;
    {
        // Closing and forgetting the descriptor happen under one lock, so RequestStop and Send
        // cannot use a number that has been closed and perhaps given out again.
        std::lock_guard<std::mutex> lock(mutex_);
        stopAsked = stopRequested_;
        ::close(channel_);
        channel_ = -1;
        attached_ = false;
    }
    buffersFree_ = 0;
    if (!stopAsked && !end.damaged) {
        window.AddLine("The vellox-monitor service on " + adapter +
                       " has ended: network monitoring is off. OK in File > Options starts it "
                       "again.");
    }
    stopEvent_.Set();
    // Set last, since StopAcknowledged takes it as the end of the run; the window's lines and
    // counters are done by then.
    ended_ = true;
    return end.damaged ? -1 : 0;
}

int CaptureProcess::Run(MonitorHost& host, ReportSink& display) {
    ReportTarget& window = host.Reports();
    if (const int service = ConnectToService(host.AdapterKey(), window); service >= 0) {
        return Attach(service, host.AdapterKey(), host, display);
    }
    int pair[2];
    // Both ends are close-on-exec, so the child keeps just the copy made by dup2, which does not
    // inherit that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        window.AddLine("Network monitoring is off: no channel to the capture program (" +
                       ErrorText(errno) + ").");
        ended_ = true;
        return -1;
    }
    // The child's end becomes descriptor 3 there; dup2 onto itself would
    // keep close-on-exec, so it must not already be 3.
    if (pair[1] == kChildChannel) {
        // Asks for the lowest free number from 4 upwards, which leaves 3 to the copy.
        const int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kChildChannel + 1);
        ::close(pair[1]);
        pair[1] = moved;
    }
    const std::string adapter = host.AdapterKey();
    const std::string fdText = std::to_string(kChildChannel);
    // The array points into program_, fdText and adapter, which must stay unchanged until
    // posix_spawn returns. For eth0 the arguments read: --serve 3 --interface eth0.
    char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("--serve"),
                    const_cast<char*>(fdText.c_str()), const_cast<char*>("--interface"),
                    const_cast<char*>(adapter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], kChildChannel);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno.
    const int spawned = pair[1] < 0 ? errno
                                    : ::posix_spawn(&pid, program_.c_str(), &actions, nullptr,
                                                    argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the child's end: while it stayed open, the channel would
    // not report its end when the child dies.
    if (pair[1] >= 0) ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        const std::string text = StartFailureText(program_, spawned);
        window.AddLine(text);
        if (spawned == EACCES || spawned == EPERM) window.ShowError(text, "Error");
        ended_ = true;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channel_ = pair[0];
        pid_ = pid;
        // RequestStop may have run before the channel was stored; its message is sent now, under
        // the same lock, so the request is not lost.
        if (stopRequested_) {
            MonitorMessage stop;
            stop.kind = MonitorMessageKind::Stop;
            SendAll(channel_, EncodeMonitorMessage(stop));
        }
    }

    // The design's words for a failure get a plain line after them.
    CaptureWordsExplained explained(window, program_);
    const ChannelOutputs outputs{explained,    display,  packets_,    packets_.load(),
                                 buffersFree_, dropped_, dropped_.load(), reportsLost_,
                                 reportsLost_.load()};
    const ChannelEnd end = CarryMonitorChannel(pair[0], outputs);
    explained.Finish();
    // After damage the child may still be running, and the wait below would last as long as it
    // does.
    if (end.damaged) ::kill(pid, SIGKILL);
    // Reaped only after the pid is forgotten, so that a late kill never
    // reaches another process that got the number.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    bool stopAsked = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopAsked = stopRequested_;
        ::close(channel_);
        channel_ = -1;
        pid_ = -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    buffersFree_ = 0;
    // Damage has been told already, and so has a start that failed (code 1:
    // its box and lines came first); a stop of its own (a signal sent to it
    // alone) has not.
    const bool told = end.damaged || (end.stopped && end.code != 0);
    // A child that vanished without announcing a stop is told with its wait status, and one that
    // announced code 0 unasked as having stopped by itself. An end the window asked for adds no
    // line.
    if (!told && !stopAsked) window.AddLine(EndText(status, end.stopped));
    stopEvent_.Set();
    ended_ = true;
    return end.stopped ? end.code : -1;
}

}  // namespace vellox
