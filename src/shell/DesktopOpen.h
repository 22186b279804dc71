#pragma once
// Opening files and addresses with the desktop's default handler. The
// opener's own verdict is waited for without blocking the window: the
// desktop's opener program may find no handler only after a while, and
// says so by its exit status.
#include <QString>
#include <functional>

namespace vellox {

// Result codes of an open, in the shell's numbering: above 32 is success.
inline constexpr int kOpenSucceeded = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoAssociation = 31;

// Called once, on the user-interface thread, with one of the codes above.
using OpenDone = std::function<void(int code)>;

// Opens `target` (an address, or a path of a local file) by running
// xdg-open and waiting for its exit status: 0 is success unless it said it
// found no method; 2 is a missing file; any other ending, or no xdg-open,
// is no association. An opener still running after `kOpenerGrace` has
// started a handler that stays in front (a text browser): success.
void OpenWithDefaultHandler(const QString& target, OpenDone done);
inline constexpr int kOpenerGraceMs = 10000;

// The code for an opener that exited normally with `exitCode` after
// printing `output`.
int OpenerResult(int exitCode, const QString& output);

// The opener the program uses; tests install their own.
using DesktopOpener = std::function<void(const QString&, OpenDone)>;
DesktopOpener& CurrentDesktopOpener();

}  // namespace vellox
