#include "report/ConsoleReportTarget.h"

#include "platform/WholeLines.h"

namespace vellox {

void ConsoleReportTarget::AddLine(const std::string& line) { AddLines(&line, 1); }

void ConsoleReportTarget::AddLines(const std::string* lines, std::size_t count) {
    lineCount_.fetch_add(static_cast<int>(count));
    if (out_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        pending_ += lines[i];
        pending_ += '\n';
    }
    // A report's lines come in one call, so they leave in one write.
    if (flushing_ != Flushing::ByOwner) WritePending();
}

void ConsoleReportTarget::Flush() {
    if (out_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    WritePending();
}

void ConsoleReportTarget::WritePending() {
    if (pending_.empty()) return;
    // A closed or full stream loses these lines, as a stdio stream would.
    WriteWholeLines(out_, pending_);
    pending_.clear();
}

void ConsoleReportTarget::ShowError(const std::string& text, const std::string& caption) {
    WriteWholeLines(stderr, caption + ": " + text + "\n");
}

}  // namespace vellox
