#include "capture/FatalExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vellox {

namespace {

void EndProcess(int exitCode) {
    // The box said which step failed; this says what it means here.
    std::fprintf(stderr,
                 "vellox-monitor: the capture cannot go on (no memory or completion event for "
                 "its reads, or the wait on them failed); ending with exit code %d\n",
                 exitCode);
    // Nothing is saved; only what was already written reaches its file.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

std::atomic<FatalExitHandler> fatalExitHandler{&EndProcess};

}  // namespace

void SetFatalExitHandler(FatalExitHandler handler) {
    fatalExitHandler.store(handler ? handler : &EndProcess);
}

void FatalExit(int exitCode) { fatalExitHandler.load()(exitCode); }

}  // namespace vellox
