#pragma once
// The start-up guard without a window: `vellox-monitor --guard`. Questions
// are answered by the --answer mode; each question and its answer go to
// standard output and to the log file beside the attack records.
#include <memory>
#include <string>

#include "monitor_options.h"

namespace vellox {

class KeyStore;
class CRegMonitor;
class GuardPrompter;

class HeadlessGuard {
  public:
    // `baselineFile` keeps the accepted state between runs.
    HeadlessGuard(KeyStore& store, GuardAnswerMode mode, const std::string& baselineFile);
    ~HeadlessGuard();
    HeadlessGuard(const HeadlessGuard&) = delete;
    HeadlessGuard& operator=(const HeadlessGuard&) = delete;

    // Loads the watch list and compares the places with the baseline; false
    // when the watch list could not be read.
    bool Start();
    // One check, as the Registry page's timer does once a second.
    void Check();
    // Readable when a watched place changed (-1: no change events).
    int ChangeEventFd() const;
    // Reads the change events; true when a check is due for them.
    bool TakeChangeEvents();
    // Stores the accepted state; false when it could not be written.
    bool StoreBaseline();

  private:
    std::unique_ptr<GuardPrompter> prompter_;
    std::unique_ptr<CRegMonitor> monitor_;
};

// --guard without --interface: checks once (--once), or on every change
// event and once a second until SIGINT/SIGTERM (which the caller has
// blocked). The exit code.
int RunGuardOnly(KeyStore& store, const MonitorOptions& options, const std::string& baselineFile);

// The answer mode when --answer is not given: ask on a terminal, else keep.
GuardAnswerMode DefaultGuardAnswerMode();

}  // namespace vellox
