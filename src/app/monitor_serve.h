#pragma once
// The serve mode of vellox-monitor: the desktop window's capture-and-detect
// process. It captures on one adapter, runs the rules and the report road
// (vellox.log and the event outputs in its current folder, the answers to
// Back Orifice peers) and streams to the window over the descriptor it was
// handed what the window shows; the window sends the stop and the settings
// reload the same way.
//   vellox-monitor --serve FD --interface NAME
#include <string>

namespace vellox {

// Whether the arguments ask for the serve mode.
bool IsServeCommand(int argc, char** argv);
// Parses them and serves until the window asks to stop, the channel closes or
// a stop signal comes; the exit code (0; 1 when the capture never ran; 2 for
// a wrong command line).
int RunServeCommand(int argc, char** argv);

}  // namespace vellox
