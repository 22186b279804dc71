#pragma once
// Hand-made capture files, classic pcap and pcapng, in this host's byte
// order: for the players' tests and the programs' end-to-end ones.
#include <pcap/pcap.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellox::testing {

struct CaptureBytes {
    std::string file;

    CaptureBytes& u16(std::uint16_t v) { return Append(&v, 2); }
    CaptureBytes& u32(std::uint32_t v) { return Append(&v, 4); }
    CaptureBytes& u64(std::uint64_t v) { return Append(&v, 8); }
    CaptureBytes& Append(const void* p, std::size_t n) {
        file.append(static_cast<const char*>(p), n);
        return *this;
    }
    // pcapng: a section header without options.
    CaptureBytes& Section() {
        return u32(0x0A0D0D0A).u32(28).u32(0x1A2B3C4D).u16(1).u16(0).u64(~0ull).u32(28);
    }
    // An interface with a stamp resolution of 10^-`decimals` s and an offset
    // in seconds, each only when given.
    CaptureBytes& Interface(std::uint16_t linkType, int decimals = -1,
                            std::optional<std::int64_t> offset = std::nullopt) {
        const std::uint32_t total = 20 + (decimals >= 0 ? 8 : 0) + (offset ? 12 : 0) +
                                    (decimals >= 0 || offset ? 4 : 0);
        u32(1).u32(total).u16(linkType).u16(0).u32(65535);
        if (decimals >= 0) u16(9).u16(1).u32(static_cast<std::uint32_t>(decimals));
        if (offset) u16(14).u16(8).u64(static_cast<std::uint64_t>(*offset));
        if (decimals >= 0 || offset) u32(0);  // end of options
        return u32(total);
    }
    CaptureBytes& Packet(std::uint32_t interface, std::uint64_t stamp,
                         const std::vector<std::uint8_t>& frame) {
        const auto size = static_cast<std::uint32_t>(frame.size());
        const std::uint32_t padded = (size + 3) & ~3u;
        u32(6).u32(32 + padded).u32(interface);
        u32(static_cast<std::uint32_t>(stamp >> 32)).u32(static_cast<std::uint32_t>(stamp));
        u32(size).u32(size).Append(frame.data(), size);
        file.append(padded - size, '\0');
        return u32(32 + padded);
    }
    // Classic pcap: the file header, then records.
    CaptureBytes& Classic(std::uint32_t magic) {
        return u32(magic).u16(2).u16(4).u32(0).u32(0).u32(65535).u32(DLT_EN10MB);
    }
    CaptureBytes& Record(std::uint32_t seconds, std::uint32_t fraction,
                         const std::vector<std::uint8_t>& frame) {
        const auto size = static_cast<std::uint32_t>(frame.size());
        return u32(seconds).u32(fraction).u32(size).u32(size).Append(frame.data(), size);
    }
};

}  // namespace vellox::testing
