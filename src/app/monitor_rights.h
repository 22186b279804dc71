#pragma once
// The capture program's rights: of everything it may have been given it
// keeps CAP_NET_RAW alone, and that only until the capture is activated.
// Capabilities belong to each thread: a thread made afterwards starts with
// its maker's, so every thread but the capturing one is made after the
// maker has dropped the right.
namespace vellox {

// Keeps CAP_NET_RAW (when held) in the permitted and effective sets of the
// calling thread and clears everything else, the inheritable and ambient
// sets included. False when the kernel refuses.
bool KeepOnlyCaptureRight();
// Clears every capability of the calling thread.
bool DropCaptureRight();

}  // namespace vellox
