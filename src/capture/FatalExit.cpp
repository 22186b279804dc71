#include "capture/FatalExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vellox {

namespace {

void EndProcess(int exitCode) {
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
