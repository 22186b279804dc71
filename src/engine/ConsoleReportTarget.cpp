/*
 * Writes report lines to a stream, counting them even when there is none, and lets the flushing
 * mode decide whether each line or each finished report is flushed.
 */
#include "engine/ConsoleReportTarget.h"

namespace vellox {

void ConsoleReportTarget::AddLine(const std::string& line) {
    lineCount_.fetch_add(1);
    if (out_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    if (flushing_ == Flushing::EachLine || (flushing_ == Flushing::EachReport && !inReport_)) {
        std::fflush(out_);
    }
}

void ConsoleReportTarget::ReportLinesDone() {
    // From here on AddLine again flushes single lines itself in EachReport mode.
    inReport_ = false;
    if (flushing_ == Flushing::EachReport) Flush();
}

void ConsoleReportTarget::Flush() {
    if (out_ != nullptr) std::fflush(out_);
}

void ConsoleReportTarget::ShowError(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace vellox
