#include "report/LogFileSink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/EngineServices.h"
#include "platform/OutputFile.h"
#include "report/LogFile.h"
#include "report/ReportText.h"

namespace vellox {

namespace {

constexpr std::size_t kBatchBytes = 64 << 10;
// Pauses of the writer between tries: short while another program holds the
// lock, longer while the disk is full.
constexpr std::chrono::milliseconds kLockedPause{50};
constexpr std::chrono::milliseconds kFailingPause{1000};

// Every record ends in the separator line.
std::uint64_t RecordsIn(const std::string& text) {
    static const std::string end = std::string(kFileSeparatorLength, '-') + "\r\n";
    std::uint64_t records = 0;
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1)) {
        records += at == 0 || text[at - 1] == '\n';
    }
    return records;
}

std::string LossRecord(std::uint64_t count) {
    return "Records lost: " + std::to_string(count) +
           " (vellox.log could not take them in time)\r\nTime: " +
           FormatAttackTime(EngineWallTime()) + "\r\n" +
           std::string(kFileSeparatorLength, '-') + "\r\n";
}

}  // namespace

LogFileSink::~LogFileSink() {
    bool closed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed = closed_;
    }
    if (closed) return;
    const std::uint64_t before = lost_;
    if (const std::uint64_t lost = Close(); lost > before) {
        std::fprintf(stderr, "%llu records could not be written to vellox.log and are lost\n",
                     static_cast<unsigned long long>(lost - before));
    }
}

void LogFileSink::OnAttack(const AttackEvent& event) {
    // Straight into the gathered records: no record of its own on the way.
    Add([&event](std::string& out) { AppendAttackFileRecord(out, event); });
}

void LogFileSink::OnHeldBack(const HeldBackSummary& summary) {
    Add([record = HeldBackFileRecord(summary)](std::string& out) { out += record; });
}

void LogFileSink::OnReportsLost(std::uint64_t count) {
    Add([record = ReportsLostFileRecord(count)](std::string& out) { out += record; });
}

template <typename Write>
void LogFileSink::Add(Write write) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        ++lost_;
        return;
    }
    if (batched_) {
        write(gathered_);
        if (gathered_.size() < kBatchBytes) return;
        MoveGatheredLocked();
    } else {
        std::string record = TakeSpareLocked();
        write(record);
        QueueLocked(std::move(record));
    }
    TryNowLocked(lock);
}

void LogFileSink::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    MoveGatheredLocked();
    TryNowLocked(lock);
}

bool LogFileSink::Settled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return (gathered_.empty() && waiting_.empty()) || failing_;
}

// A batch stays one piece: it is written whole or not at all, so it waits as
// one. The next gathering goes into the room of a batch already written.
void LogFileSink::MoveGatheredLocked() {
    if (gathered_.empty()) return;
    std::string batch = TakeSpareLocked();
    batch.swap(gathered_);
    QueueLocked(std::move(batch));
}

std::string LogFileSink::TakeSpareLocked() {
    std::string spare;
    if (!spares_.empty()) {
        spare = std::move(spares_.back());
        spares_.pop_back();
    }
    return spare;
}

void LogFileSink::RecycleLocked(std::string&& written) {
    if (spares_.size() >= kSpareBatches || (batched_ && written.capacity() < kBatchBytes)) return;
    written.clear();
    spares_.push_back(std::move(written));
}

void LogFileSink::QueueLocked(std::string record) {
    waitingBytes_ += record.size();
    waiting_.push_back(std::move(record));
    // The oldest that no append is writing give way, but never the newest.
    while (waitingBytes_ > kMaxWaitingBytes && waiting_.size() > inFlight_ + 1) {
        const std::string& oldest = waiting_[inFlight_];
        const std::uint64_t records = RecordsIn(oldest);
        waitingBytes_ -= oldest.size();
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(inFlight_));
        lost_ += records;
        lostUnrecorded_ += records;
        if (!losing_) {
            losing_ = true;
            Say("Records are being lost: vellox.log has taken none for too long");
        }
    }
}

// On the caller's thread only while nothing waits before these records and
// only with one try at the lock; anything else is the writer's.
void LogFileSink::TryNowLocked(std::unique_lock<std::mutex>& lock) {
    while (!waiting_.empty() && inFlight_ == 0 && !stop_) {
        if (writer_.joinable() && waiting_.size() > 1) break;  // the writer has them in hand
        if (WriteWaitingLocked(lock, std::chrono::milliseconds(0))) continue;
        if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
        wake_.notify_all();
        return;
    }
}

bool LogFileSink::WriteWaitingLocked(std::unique_lock<std::mutex>& lock,
                                     std::chrono::milliseconds wait) {
    const std::size_t count = waiting_.size();
    const std::uint64_t lossTold = lostUnrecorded_;
    // One piece and no loss to tell (a played file's batch, a live record) is
    // written from its own room; it is swapped back when it has to wait on.
    const bool single = count == 1 && lossTold == 0;
    batch_.clear();
    if (single) {
        batch_.swap(waiting_.front());
    } else {
        if (lossTold > 0) batch_ = LossRecord(lossTold);
        for (const std::string& records : waiting_) batch_ += records;
    }
    inFlight_ = count;
    lock.unlock();
    int error = 0;
    const LogAppendResult result = AppendToLogFile(batch_, &error, wait);
    lock.lock();
    inFlight_ = 0;
    if (single) batch_.swap(waiting_.front());
    wake_.notify_all();  // a Close that waits for this append

    auto dropWritten = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            waitingBytes_ -= waiting_.front().size();
            RecycleLocked(std::move(waiting_.front()));
            waiting_.pop_front();
        }
    };
    switch (result) {
        case LogAppendResult::kWritten:
            dropWritten();
            if (failing_) window_.AddLine("Records are written to vellox.log again");
            failing_ = false;
            if (lossTold > 0) {
                lostUnrecorded_ -= lossTold;
                Say(std::to_string(lossTold) +
                    " records could not wait for vellox.log and are lost");
            }
            losing_ = false;
            return true;
        case LogAppendResult::kOpenFailed: {
            // Records that find no file are told one by one, and gone.
            std::uint64_t records = 0;
            for (std::size_t i = 0; i < count; ++i) records += RecordsIn(waiting_[i]);
            dropWritten();
            lost_ += records;
            for (std::uint64_t i = 0; i < records; ++i) window_.AddLine("Unable to open vellox.log");
            Explain(error);
            return true;
        }
        case LogAppendResult::kLocked:
            return false;
        case LogAppendResult::kWriteFailed:
            if (!failing_) {
                window_.AddLine(std::string("Records could not be written to vellox.log: ") +
                                std::strerror(error));
            }
            failing_ = true;
            return false;
    }
    return false;
}

void LogFileSink::WriterLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [this] { return stop_ || (!waiting_.empty() && inFlight_ == 0); });
        if (stop_) break;
        if (WriteWaitingLocked(lock, kOutputLockWait)) continue;
        wake_.wait_for(lock, failing_ ? kFailingPause : kLockedPause, [this] { return stop_; });
    }
}

std::uint64_t LogFileSink::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) return lost_;
    MoveGatheredLocked();
    stop_ = true;
    lock.unlock();
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    lock.lock();
    // An append another thread has in hand ends first: one append at a time.
    wake_.wait(lock, [this] { return inFlight_ == 0; });
    if (!waiting_.empty()) WriteWaitingLocked(lock, kOutputLockWait);
    for (const std::string& records : waiting_) lost_ += RecordsIn(records);
    waiting_.clear();
    waitingBytes_ = 0;
    closed_ = true;
    return lost_;
}

// Why a file stands refused, once for each reason; a missing folder or a
// folder in the file's place needs no words.
void LogFileSink::Explain(int error) {
    const char* why = nullptr;
    switch (error) {
        case ELOOP:
            why = "vellox.log is a symbolic link; records are never written through a link. "
                  "Remove the link to have them written again.";
            break;
        case EPERM:
            why = "vellox.log belongs to another user; records are never written to it. "
                  "Remove it to have them written again.";
            break;
        case EINVAL:
            why = "vellox.log is not a regular file; records are never written to it. "
                  "Remove it to have them written again.";
            break;
        default:
            return;
    }
    if (explained_.insert(error).second) window_.AddLine(why);
}

void LogFileSink::Say(const std::string& line) {
    window_.AddLine(line);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace vellox
