#include "engine/FrameDispatch.h"

#include "engine/BackOrifice.h"
#include "engine/DetectionSettings.h"
#include "engine/EngineServices.h"
#include "engine/FrameDecoding.h"
#include "engine/Station.h"
#include "engine/TcpRules.h"

namespace vellox {

std::atomic<std::uint32_t> PacketsProcessed{0};
std::atomic<std::uint64_t> FramesDispatched{0};

void DispatchFrame(const std::uint8_t* frame, int length, ReportTarget& target,
                   std::int64_t arrivalMicros) {
    // The monitor thread is the counters' one writer: a plain increment, not
    // a locked one, which cost a tenth of a quiet replay. A reset of the
    // status bar's count meanwhile may be overwritten; it is made again.
    PacketsProcessed.store(PacketsProcessed.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
    FramesDispatched.store(FramesDispatched.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
    TakeStationChanges();

    // One fixed-size record on the stack; nothing is allocated.
    TransportRecord transport;
    ProtocolCode protocol = ProtoOther;
    FragmentPiece fragment;
    const int decoded = DecodeFrame(frame, length, CaptureLinkType, transport, protocol, fragment);
    if (decoded == kDecodedFragment) {
        ReassembledDatagram whole;
        EngineReassembly().SetBudget(static_cast<std::size_t>(FragmentBudgetBytes()));
        if (!EngineReassembly().Add(fragment, EngineMonotonicMilliseconds(), whole)) return;
        if (DecodeReassembled(fragment, whole, transport, protocol) != 0) return;
    } else if (decoded == kDecodedRefusal) {
        transport.frameTimeMicros = arrivalMicros;
        TrackRefusals(transport, target);
        return;
    } else if (decoded != kDecodedTransport) {
        return;
    }
    transport.frameTimeMicros = arrivalMicros;

    if (protocol == ProtoTcp) {
        CheckPortScan(transport, target);
        TrackScans(transport, target);
        CheckNetBus(transport, target);
    } else {
        CheckBackOrifice(transport, CurrentDetectionSettings(), target);
    }
}

}  // namespace vellox
