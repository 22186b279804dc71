// Arbitrary frames through the whole engine: decoding, every rule and the
// report, against the console target with its output off. Nothing is sent,
// nothing is hung up and no name is looked up.
//
// Input: one selector byte, then the frame. The selector makes the station
// the frame's destination, its source, or the address in the next six bytes,
// so that the rules are reached quickly as well as missed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/ConsoleReportTarget.h"
#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/UdpSender.h"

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
    // The frame gets a buffer of exactly its length, so any read past it is caught.
    std::uint8_t* frame = new std::uint8_t[size == 0 ? 1 : size];
    if (size > 0) std::memcpy(frame, data, size);
    vellox::DispatchFrame(frame, static_cast<int>(size > 1 << 20 ? 1 << 20 : size), target);
    delete[] frame;
    return 0;
}
