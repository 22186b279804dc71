#include "report/ConsoleReportTarget.h"

namespace vellox {

void ConsoleReportTarget::AddLine(const std::string& line) { AddLines(&line, 1); }

void ConsoleReportTarget::AddLines(const std::string* lines, std::size_t count) {
    lineCount_.fetch_add(static_cast<int>(count));
    if (out_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        std::fwrite(lines[i].data(), 1, lines[i].size(), out_);
        std::fputc('\n', out_);
    }
    // A report's lines come in one call, so they leave together.
    if (flushing_ != Flushing::ByOwner) std::fflush(out_);
}

void ConsoleReportTarget::Flush() {
    if (out_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fflush(out_);
}

void ConsoleReportTarget::ShowError(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace vellox
