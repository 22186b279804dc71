#pragma once
// The monitor thread of the capture program, made before any other thread:
// it starts with the capture right, which it lowers to permitted-only once
// the capture is activated (to reopen an interface that comes back) and
// drops when the monitor ends, while the thread that made it drops the
// right at once, so that
// every thread made later (the report road's, the name look-ups', the
// outputs') starts with none. It waits until Run hands it its host.
#include <functional>
#include <future>
#include <thread>

#include "capture/MonitorThread.h"

namespace vellox {

class CapturingThread {
  public:
    // `atEnd` runs on the thread once the monitor has ended.
    explicit CapturingThread(std::function<void()> atEnd = {});
    // A thread never run ends without capturing.
    ~CapturingThread();
    CapturingThread(const CapturingThread&) = delete;
    CapturingThread& operator=(const CapturingThread&) = delete;

    // The thread runs MonitorThread(host); `host` must outlive Join.
    void Run(MonitorHost& host);
    void Join();

  private:
    std::promise<MonitorHost*> host_;
    bool handed_ = false;
    std::thread thread_;
};

}  // namespace vellox
