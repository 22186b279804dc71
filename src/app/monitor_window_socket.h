#pragma once
// The headless monitor as a source for desktop windows (--window-socket
// PATH, the system service's /run/vellox/IF): a listening socket that only
// root, the monitor's own user and members of the vellox group may use
// (mode 0660, group vellox, and each peer checked by its credentials). Every
// window attached gets what a window's own capture process would send it:
// the reports, the held-back summaries and the counters. A window that does
// not keep up is let go: no window ever holds the capture.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CaptureStatistics.h"
#include "report/MonitorMessages.h"
#include "report/ReportSink.h"

namespace vellox {

class WindowSocket : public ReportSink {
  public:
    WindowSocket() = default;
    ~WindowSocket() override;  // the windows are let go, the socket file removed
    WindowSocket(const WindowSocket&) = delete;
    WindowSocket& operator=(const WindowSocket&) = delete;

    // Listens on `path` (a socket file left there is replaced); false with `error`.
    bool Open(const std::string& path, const std::string& interfaceName, std::string& error);
    // On each pass of the monitor's main loop: takes the windows that came,
    // lets go the ones that left, and sends the counters when they changed
    // (with the frames a live capture lost and the reports it had no room for).
    void Serve(std::uint32_t packets, std::int32_t buffersFree,
               const CaptureStatistics& capture = {}, std::uint64_t reportsLost = 0);

    // Any thread.
    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;

  private:
    void Send(const MonitorMessage& message);
    void SendLocked(const std::string& frame);

    int listener_ = -1;
    std::string path_;
    std::string greeting_;
    std::mutex mutex_;
    std::vector<int> windows_;
    MonitorMessage sentCounters_;  // not counters: the next counters go
};

// Whether the user `uid` may attach: root, the running user, or a member of
// the group vellox.
bool MayAttachWindow(unsigned uid);

}  // namespace vellox
