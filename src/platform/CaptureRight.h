#pragma once
// The capture program's rights: of everything it may have been given it
// keeps CAP_NET_RAW alone. Capabilities belong to each thread: a thread made
// afterwards starts with its maker's, so every thread but the capturing one
// is made after the maker has dropped the right. The capturing thread lowers
// it once the capture is activated (kept permitted, not effective) and
// raises it again only to reopen an interface that came back.
namespace vellox {

// Keeps CAP_NET_RAW (when held) in the permitted and effective sets of the
// calling thread and clears everything else, the inheritable and ambient
// sets included. False when the kernel refuses.
bool KeepOnlyCaptureRight();
// Clears every capability of the calling thread.
bool DropCaptureRight();
// CAP_NET_RAW stays permitted but is no longer effective: nothing the
// thread does uses it until RaiseCaptureRight.
bool LowerCaptureRight();
// Makes a permitted CAP_NET_RAW effective again; false when not permitted.
bool RaiseCaptureRight();
// Whether CAP_NET_RAW is effective in the calling thread.
bool HoldsCaptureRight();

}  // namespace vellox
