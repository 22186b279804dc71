#include "report/LogFileSink.h"

#include <cerrno>
#include <cstring>

#include "report/LogFile.h"
#include "report/ReportText.h"

namespace vellox {

namespace {
constexpr std::size_t kBatchBytes = 64 << 10;
}  // namespace

void LogFileSink::OnAttack(const AttackEvent& event) { Add(AttackFileRecord(event)); }

void LogFileSink::OnHeldBack(const HeldBackSummary& summary) { Add(HeldBackFileRecord(summary)); }

void LogFileSink::Add(const std::string& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!batched_) {
        WriteLocked(record, 1);
        return;
    }
    pending_ += record;
    ++pendingRecords_;
    if (pending_.size() < kBatchBytes) return;
    WriteLocked(pending_, pendingRecords_);
    pending_.clear();
    pendingRecords_ = 0;
}

void LogFileSink::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pendingRecords_ == 0) return;
    WriteLocked(pending_, pendingRecords_);
    pending_.clear();
    pendingRecords_ = 0;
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

// `count` whole records in one append; a batch that found no file tells it
// for each of its records, as single records do.
void LogFileSink::WriteLocked(const std::string& records, int count) {
    int error = 0;
    switch (AppendToLogFile(records, &error)) {
        case LogAppendResult::kWritten:
            if (failing_) window_.AddLine("Records are written to vellox.log again");
            failing_ = false;
            return;
        case LogAppendResult::kOpenFailed:
            for (int i = 0; i < count; ++i) window_.AddLine("Unable to open vellox.log");
            Explain(error);
            return;
        case LogAppendResult::kWriteFailed:
            if (!failing_) {
                window_.AddLine(std::string("Records could not be written to vellox.log: ") +
                                std::strerror(error));
            }
            failing_ = true;
            return;
    }
}

}  // namespace vellox
