#pragma once
// The monitor's fatal paths (no event or memory for a receive buffer, a
// failed wait) end the whole process at once with exit code 1. Tests put
// their own handler in; when it returns, the monitor thread unwinds and ends.
namespace vellox {

using FatalExitHandler = void (*)(int exitCode);

// nullptr puts the process exit back.
void SetFatalExitHandler(FatalExitHandler handler);
// Runs the handler; returns only when a test's handler does.
void FatalExit(int exitCode);

}  // namespace vellox
