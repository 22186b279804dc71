#pragma once
// The receive loop's side of the close handshake.
namespace vellox {

// StopEvent is reset (the monitor counts as receiving) unless a stop was
// requested meanwhile; then the loop's first pass stops at once.
void MarkMonitorReceiving();
// The loop has cleaned up: StopEvent reset, the request forgotten.
void AcknowledgeMonitorStop();

}  // namespace vellox
