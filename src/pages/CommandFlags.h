#pragma once
// Command states shared by the main window and its pages. A connection-table
// refresh runs on a worker thread and flips some of them, so all are atomic.
#include <atomic>

namespace vellox {

struct CommandEnableFlags {
    std::atomic<int> clear{1};
    std::atomic<int> refresh{0};
    std::atomic<int> resolve{0};
    std::atomic<int> connectedPc{0};
};

// The program's one set of flags, and the two connection-table toggles.
CommandEnableFlags& CommandFlags();
extern std::atomic<int> ResolveHostNames;
extern std::atomic<int> EstablishedOnly;

}  // namespace vellox
