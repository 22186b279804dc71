#pragma once
// Opening files and addresses with the desktop's default handler.
#include <QString>
#include <functional>

namespace vellox {

// Result codes of an open, in the shell's numbering: above 32 is success.
inline constexpr int kOpenSucceeded = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoAssociation = 31;

// Opens `target` (an address, or a path of a local file) with the default
// handler; falls back to running xdg-open. Returns one of the codes above.
int OpenWithDefaultHandler(const QString& target);

// The opener the program uses; tests install their own.
using DesktopOpener = std::function<int(const QString&)>;
DesktopOpener& CurrentDesktopOpener();

}  // namespace vellox
