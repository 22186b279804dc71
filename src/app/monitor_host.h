#pragma once
// The monitor thread's host in a program without a window: a fixed adapter
// and one report target.
#include <string>
#include <utility>

#include "capture/MonitorThread.h"

namespace vellox {

class HeadlessHost : public MonitorHost {
  public:
    HeadlessHost(std::string adapterKey, ReportTarget& target)
        : adapterKey_(std::move(adapterKey)), target_(target) {}
    std::string AdapterKey() override { return adapterKey_; }
    ReportTarget& Reports() override { return target_; }

  private:
    std::string adapterKey_;
    ReportTarget& target_;
};

}  // namespace vellox
