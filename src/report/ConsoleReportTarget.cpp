#include "report/ConsoleReportTarget.h"

#include "platform/WholeLines.h"

namespace vellox {

void ConsoleReportTarget::AddLine(const std::string& line) { AddLines(&line, 1); }

void ConsoleReportTarget::AddLines(const std::string* lines, std::size_t count) {
    lineCount_.fetch_add(static_cast<int>(count));
    if (out_ == nullptr) return;
    std::size_t bytes = count;
    for (std::size_t i = 0; i < count; ++i) bytes += lines[i].size();
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.reserve(pending_.size() + bytes);  // one growth at most for the lot
    for (std::size_t i = 0; i < count; ++i) {
        pending_.append(lines[i]);
        pending_.push_back('\n');
    }
    // A report's lines come in one call, so they leave in one write.
    if (flushing_ != Flushing::ByOwner) {
        WriteLocked(pending_);
        return;
    }
    if (pending_.size() < kBatchBytes) return;
    // A played file's lines leave in batches of their own between the
    // owner's flushes: the buffers keep their room instead of growing with
    // every line of a tenth of a second.
    lock.unlock();
    Flush();
}

void ConsoleReportTarget::Flush() {
    if (out_ == nullptr) return;
    // The lines are written outside the lock that AddLines takes, so a slow
    // output holds up only the next Flush, not the reports.
    std::lock_guard<std::mutex> writing(flushMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writing_.swap(pending_);
    }
    WriteLocked(writing_);
}

void ConsoleReportTarget::WriteLocked(std::string& lines) {
    if (lines.empty()) return;
    // A closed or full stream loses these lines, as a stdio stream would.
    WriteWholeLines(out_, lines);
    lines.clear();  // keeps its room
}

void ConsoleReportTarget::ShowError(const std::string& text, const std::string& caption) {
    WriteWholeLines(stderr, caption + ": " + text + "\n");
}

}  // namespace vellox
