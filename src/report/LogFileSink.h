#pragma once
// The log file as an output of the report pipeline: each report is one
// five-line record, each summary one record. What goes wrong is told in the
// log window: "Unable to open vellox.log" for a record that found no file
// (and once why, when a link, another user's file or no regular file stands
// in its place), one line when records cannot be written any more and one
// when they can again.
//
// A file another program keeps locked, or a full disk, never holds up the
// thread that hands the records in: it only ever tries the lock once. The
// records then wait, in order, for a writer thread of the sink that waits for
// the lock a little at a time; when too many wait the oldest are lost, which
// is told in the window and on standard error, and written to the file as a
// record of its own once it takes records again.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ReportTarget.h"
#include "report/ReportSink.h"

namespace vellox {

class LogFileSink : public ReportSink {
  public:
    // Bytes of records that may wait for the file; beyond, the oldest are lost.
    static constexpr std::size_t kMaxWaitingBytes = 4 << 20;

    // `window` receives the problem lines. A batched sink (a capture file
    // played at full speed, thousands of reports a second) gathers whole
    // records and appends them in one piece at 64 KiB and whenever its owner
    // calls Flush, at least once a second and at the end.
    explicit LogFileSink(ReportTarget& window, bool batched = false)
        : window_(window), batched_(batched) {}
    ~LogFileSink() override;  // Close(), telling a loss on standard error

    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;
    // A record of its own: "Reports lost: N ..." and the time.
    void OnReportsLost(std::uint64_t count) override;
    // Hands the gathered records to the file now if its lock is free, else to
    // the writer thread; never waits for the lock. Callable from any thread.
    void Flush();
    // True when no record waits for the file, or the records wait for a
    // file that refuses them (a full disk) rather than for its lock.
    bool Settled();
    // Ends the writer after one last try that waits for the lock at most
    // kOutputLockWait; the records still waiting then are lost. Returns the
    // records lost over the sink's life (also those that found no file).
    std::uint64_t Close();

  private:
    // `write(out)` appends the whole record(s) to `out`.
    template <typename Write>
    void Add(Write write);
    void MoveGatheredLocked();
    // An empty string, with the room of one already written where there is one.
    std::string TakeSpareLocked();
    void RecycleLocked(std::string&& written);
    void QueueLocked(std::string record);
    void TryNowLocked(std::unique_lock<std::mutex>& lock);
    // One append of everything waiting; false when it is to be tried again.
    bool WriteWaitingLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait);
    void Explain(int error);
    void Say(const std::string& line);
    void WriterLoop();

    ReportTarget& window_;
    const bool batched_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string gathered_;  // a batched sink's records before they are handed on
    // Room of written records and batches for the next ones, and for the
    // joined pieces of one append: records allocate nothing once warm.
    static constexpr std::size_t kSpareBatches = 2;
    std::vector<std::string> spares_;
    std::string batch_;
    std::deque<std::string> waiting_;
    std::size_t waitingBytes_ = 0;
    std::size_t inFlight_ = 0;  // waiting records an append is writing now
    std::set<int> explained_;   // the refusals already explained
    bool failing_ = false;
    bool losing_ = false;                // records were lost since the file last took any
    std::uint64_t lostUnrecorded_ = 0;   // lost, not yet told in the file
    std::uint64_t lost_ = 0;
    bool stop_ = false;
    bool closed_ = false;
    std::thread writer_;  // started the first time the file makes records wait
};

}  // namespace vellox
