#include "engine/FrameDispatch.h"

#include "engine/BackOrifice.h"
#include "engine/DetectionSettings.h"
#include "engine/FrameDecoding.h"
#include "engine/TcpRules.h"

namespace vellox {

std::atomic<std::uint32_t> PacketsProcessed{0};

void DispatchFrame(const std::uint8_t* frame, int length, ReportTarget& target) {
    PacketsProcessed.fetch_add(1, std::memory_order_relaxed);

    // Fixed-size records on the stack (about 4.5 KB together); nothing is allocated.
    EthernetRecord ethernet;
    IpRecord ip;
    TransportRecord transport;

    if (DecodeEthernet(frame, length, ethernet) != 0) return;
    if (ethernet.frameKind != KindIp || ethernet.direction == Foreign) return;
    if (DecodeIp(ethernet, ip) != 0) return;

    switch (ip.protocol) {
        case ProtoTcp:
            if (DecodeTcp(ip, transport) != 0) return;
            CheckPortScan(transport, target);
            CheckNetBus(transport, target);
            break;
        case ProtoUdp:
            if (DecodeUdp(ip, transport) != 0) return;
            CheckBackOrifice(transport, GetDetectionSettings(false), target);
            break;
        default:
            break;
    }
}

}  // namespace vellox
