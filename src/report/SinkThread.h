#pragma once
// An output of the report pipeline on a thread of its own, so that its work
// runs beside the other outputs' instead of after it: the reports, summaries
// and loss counts reach the inner sink in their order through a hand-over
// of its own. The pipeline's thread waits when that is full (the inner sink
// is behind); the capture never does.
#include <thread>

#include "report/ReportQueue.h"
#include "report/ReportSink.h"

namespace vellox {

class SinkThread : public ReportSink {
  public:
    static constexpr std::size_t kQueueCapacity = 4096;

    // `inner` must outlive this object.
    explicit SinkThread(ReportSink& inner, std::size_t queueCapacity = kQueueCapacity);
    ~SinkThread() override;  // Finish()
    SinkThread(const SinkThread&) = delete;
    SinkThread& operator=(const SinkThread&) = delete;

    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;
    void OnReportsLost(std::uint64_t count) override;
    // Returns when the inner sink has everything handed over before. Later
    // calls reach it at once, on the caller's thread.
    void Finish();

  private:
    template <typename Direct, typename Fill>
    void Hand(Direct direct, Fill fill);
    void Run();

    ReportSink& inner_;
    ReportQueue queue_;
    bool finished_ = false;  // the handing thread's
    std::thread thread_;
};

}  // namespace vellox
