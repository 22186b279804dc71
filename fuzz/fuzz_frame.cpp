// Arbitrary frames through the whole engine: decoding of every link type,
// reassembly, every rule and the report, against the console target with its
// output off. Nothing is sent, nothing is hung up and no name is looked up.
//
// Input: one selector byte, then the frames. The selector's low bits make
// the station the first frame's destination, its source, or the address in
// the next six bytes (0, 1, 2 modulo 3), so that the rules are reached
// quickly as well as missed. Bits 2-3 choose the link type (Ethernet,
// cooked, cooked 2, raw IP), bit 4 gives the station its IP addresses
// 10.0.0.1 and 2001:db8::1, and with bit 5 the rest is several frames, each
// after a two-byte big-endian length, so that fragments meet in one input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/EngineServices.h"
#include "engine/FragmentReassembly.h"
#include "engine/ScanTracker.h"
#include "engine/FrameDispatch.h"
#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/UdpSender.h"
#include "report/ConsoleReportTarget.h"

namespace {

vellox::ConsoleReportTarget& QuietEngine() {
    static vellox::NoHostResolver resolver;
    static vellox::NoDialUp dialUp;
    static vellox::DiscardingUdpSender sender;
    static vellox::ConsoleReportTarget target(nullptr);
    static const bool installed = [] {
        vellox::SetEngineResolver(&resolver);
        vellox::SetEngineDialUp(&dialUp);
        vellox::SetEngineAnswerSender(&sender);
        vellox::SetEngineLogFilePath("/dev/null");
        return true;
    }();
    (void)installed;
    return target;
}

// The frame gets a buffer of exactly its length, so any read past it is caught.
void Dispatch(const std::uint8_t* data, std::size_t size, vellox::ConsoleReportTarget& target) {
    std::vector<std::uint8_t> frame(data, data + size);
    frame.shrink_to_fit();
    vellox::DispatchFrame(size == 0 ? nullptr : frame.data(),
                          static_cast<int>(size > 1 << 20 ? 1 << 20 : size), target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vellox::ConsoleReportTarget& target = QuietEngine();
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    switch (selector % 3) {
        case 0:
            if (size >= 6) std::memcpy(vellox::StationAddress, data, 6);
            break;
        case 1:
            if (size >= 12) std::memcpy(vellox::StationAddress, data + 6, 6);
            break;
        default:
            if (size < 6) return 0;
            std::memcpy(vellox::StationAddress, data, 6);
            data += 6;
            size -= 6;
            break;
    }
    static constexpr vellox::LinkType kLinks[] = {
        vellox::LinkType::Ethernet, vellox::LinkType::LinuxCooked, vellox::LinkType::LinuxCooked2,
        vellox::LinkType::RawIp};
    vellox::CaptureLinkType = kLinks[(selector >> 2) & 3];
    if (selector & 0x10) {
        static const std::vector<vellox::IpAddress> kStationIps = {
            *vellox::IpAddress::Parse("10.0.0.1"), *vellox::IpAddress::Parse("2001:db8::1")};
        vellox::SetStationIpAddresses(kStationIps);
    } else {
        vellox::SetStationIpAddresses({});
    }
    // Each input starts from an empty reassembly, so that runs repeat.
    vellox::EngineReassembly().Clear();
    vellox::EngineScans().Clear();

    if (!(selector & 0x20)) {
        Dispatch(data, size, target);
        return 0;
    }
    while (size >= 2) {
        const std::size_t length = std::min<std::size_t>((data[0] << 8) | data[1], size - 2);
        Dispatch(data + 2, length, target);
        data += 2 + length;
        size -= 2 + length;
    }
    return 0;
}
