/*
 * Turns attack events and held-back summaries into text records and appends both kinds through
 * Write, which tells the window what went wrong. Two flags outlive the single record: one limits a
 * run of write failures to one line, the other gives the link explanation once.
 */
#include "engine/LogFileSink.h"

#include <cerrno>
#include <cstring>

#include "engine/LogFile.h"
#include "engine/ReportText.h"

namespace vellox {

void LogFileSink::OnAttack(const AttackEvent& event) { Write(AttackFileRecord(event)); }

void LogFileSink::OnHeldBack(const HeldBackSummary& summary) { Write(HeldBackFileRecord(summary)); }

void LogFileSink::Write(const std::string& record) {
    int error = 0;
    switch (AppendToLogFile(record, &error)) {
        case LogAppendResult::kWritten:
            if (failing_) window_.AddLine("Records are written to vellox.log again");
            failing_ = false;
            return;
        case LogAppendResult::kOpenFailed:
            window_.AddLine("Unable to open vellox.log");
            if (error == ELOOP && !linkExplained_) {
                linkExplained_ = true;
                window_.AddLine(
                    "vellox.log is a symbolic link; records are never written through a link. "
                    "Remove the link to have them written again.");
            }
            // failing_ is left as it was: an open failure neither begins nor ends a run of write
            // failures.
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
