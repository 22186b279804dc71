#pragma once
// The window's side of the capture process: the desktop program never
// captures itself. It attaches to the system service watching its adapter
// when one runs (FOLDER/ADAPTER, /run/vellox/eth0), or else starts the
// capture program (vellox-monitor --serve)
// with one end of a socket pair, shows what comes back (the monitor's lines,
// the attacks for the dialogs and the tray, the counters, error boxes) and
// sends the stop and the settings reload. A capture program that cannot be
// started, that the user may not run, or that ends on its own is told in the
// log window.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "shell/MonitorBinding.h"

namespace vellox {

class MonitorHost;
class ReportSink;
class ReportTarget;

// The line for a user who may not run the capture program.
std::string NotInCaptureGroupText(const std::string& program);

class CaptureProcess {
  public:
    // `program`: the capture program's file (vellox-monitor beside the
    // desktop program); `serviceFolder`: where services' window sockets are.
    explicit CaptureProcess(std::string program, std::string serviceFolder = "/run/vellox");
    ~CaptureProcess();  // a capture process still running is killed
    CaptureProcess(const CaptureProcess&) = delete;
    CaptureProcess& operator=(const CaptureProcess&) = delete;

    // The binding the main window runs; valid as long as this object lives.
    MonitorBinding Binding();

    // Runs on the window's monitor thread: starts the process on the host's
    // adapter and carries its messages until it has ended; the exit code.
    int Run(MonitorHost& host, ReportSink& display);
    void Prepare();
    // Asks the process to stop; true when one runs (the window then waits).
    bool RequestStop();
    // The process has stopped, or it did not within the stop's time limit and
    // was killed.
    bool StopAcknowledged();
    void ReloadSettings();

  private:
    void Send(int kind);
    // A connected socket of a service on `adapter` that is what it says, or -1.
    int ConnectToService(const std::string& adapter, ReportTarget& window);
    int Attach(int fd, const std::string& adapter, MonitorHost& host, ReportSink& display);

    const std::string program_;
    const std::string serviceFolder_;
    std::atomic<std::int32_t> buffersFree_{0};
    std::atomic<std::uint32_t> packets_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> reportsLost_{0};
    ManualResetEvent stopEvent_{true};

    std::mutex mutex_;  // guards the fields below
    int channel_ = -1;  // the window's end while a process runs or a service is attached
    pid_t pid_ = -1;
    bool attached_ = false;
    bool stopRequested_ = false;
    std::chrono::steady_clock::time_point stopDeadline_{};
    std::atomic<bool> ended_{true};
};

}  // namespace vellox
