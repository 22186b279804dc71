#include "platform/PcapFileRecords.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vellox {

namespace {

constexpr std::size_t kFileHeaderBytes = 24;
constexpr std::size_t kRecordHeaderBytes = 16;
// libpcap's own bound on a record's captured length.
constexpr std::uint32_t kLongestRecord = 262144;
// Holds the longest record twice over, so a block read always brings a whole one.
constexpr std::size_t kBufferBytes = 2 * (kRecordHeaderBytes + kLongestRecord);

constexpr std::uint32_t kMagicMicroseconds = 0xa1b2c3d4;
constexpr std::uint32_t kMagicNanoseconds = 0xa1b23c4d;

std::uint32_t Load32(const std::uint8_t* p, bool swapped) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap32(value) : value;
}

std::uint16_t Load16(const std::uint8_t* p, bool swapped) {
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return swapped ? __builtin_bswap16(value) : value;
}

bool RewritesSwappedFrames(int dataLink) {
    switch (dataLink) {
        case DLT_LINUX_SLL:
        case DLT_LINUX_SLL2:
        case DLT_USB_LINUX:
        case DLT_USB_LINUX_MMAPPED:
        case DLT_NFLOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::unique_ptr<PcapFileRecords> PcapFileRecords::For(pcap_t* handle) {
    std::FILE* file = pcap_file(handle);
    if (file == nullptr) return nullptr;
    const long first = std::ftell(file);  // libpcap has read the header, nothing more
    if (first < static_cast<long>(kFileHeaderBytes)) return nullptr;
    const int fd = fileno(file);
    std::uint8_t header[kFileHeaderBytes];
    if (pread(fd, header, sizeof header, first - static_cast<long>(kFileHeaderBytes)) !=
        static_cast<ssize_t>(sizeof header)) {
        return nullptr;
    }
    std::uint32_t magic;
    std::memcpy(&magic, header, sizeof magic);
    const bool swapped =
        magic == __builtin_bswap32(kMagicMicroseconds) || magic == __builtin_bswap32(kMagicNanoseconds);
    const std::uint32_t native = swapped ? __builtin_bswap32(magic) : magic;
    if (native != kMagicMicroseconds && native != kMagicNanoseconds) return nullptr;  // pcapng, ...
    // Older versions may have the two lengths the other way round: libpcap knows.
    if (Load16(header + 4, swapped) != 2 || Load16(header + 6, swapped) != 4) return nullptr;
    if (swapped != (pcap_is_swapped(handle) != 0)) return nullptr;
    // libpcap puts the host-order fields of these link types' own headers
    // (USB, netfilter log, CAN in cooked frames) into this host's order.
    if (swapped && RewritesSwappedFrames(pcap_datalink(handle))) return nullptr;
    const bool nanoseconds = native == kMagicNanoseconds;
    // Stamps are handed on in microseconds, as libpcap gives them by default.
    if (pcap_get_tstamp_precision(handle) != PCAP_TSTAMP_PRECISION_MICRO) return nullptr;
    const int snapshot = pcap_snapshot(handle);
    if (snapshot <= 0) return nullptr;
    const std::uint32_t longest = std::min(static_cast<std::uint32_t>(snapshot), kLongestRecord);
    return std::unique_ptr<PcapFileRecords>(
        new PcapFileRecords(handle, fd, first, swapped, nanoseconds, longest));
}

PcapFileRecords::PcapFileRecords(pcap_t* handle, int fd, std::int64_t offset, bool swapped,
                                 bool nanoseconds, std::uint32_t longest)
    : handle_(handle),
      fd_(fd),
      fileOffset_(offset),
      swapped_(swapped),
      nanoseconds_(nanoseconds),
      longest_(longest),
      buffer_(kBufferBytes) {}

int PcapFileRecords::Refill() {
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    for (;;) {
        const ssize_t got = pread(fd_, buffer_.data() + end_, buffer_.size() - end_, fileOffset_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? 0 : -1;
        end_ += static_cast<std::size_t>(got);
        fileOffset_ += got;
        return 1;
    }
}

PcapFileRecords::Next PcapFileRecords::HandToLibpcap() {
    const std::int64_t record = fileOffset_ - static_cast<std::int64_t>(end_ - start_);
    start_ = end_ = 0;
    if (std::fseek(pcap_file(handle_), static_cast<long>(record), SEEK_SET) != 0) {
        failure_ = std::strerror(errno);
        return Next::Failed;
    }
    return Next::Elsewhere;
}

PcapFileRecords::Next PcapFileRecords::Take(Frame& frame) {
    if (!failure_.empty()) return Next::Failed;
    for (;;) {
        const std::size_t available = end_ - start_;
        if (available >= kRecordHeaderBytes) {
            const std::uint8_t* record = buffer_.data() + start_;
            const std::uint32_t length = Load32(record + 8, swapped_);
            if (length > longest_) return HandToLibpcap();
            if (available >= kRecordHeaderBytes + length) {
                // libpcap widens a stamp of this host's byte order as signed
                // 32-bit numbers and one of the other order as unsigned ones;
                // a fraction past the signed range is left to its reading of it.
                const std::uint32_t rawSeconds = Load32(record, swapped_);
                const std::int64_t seconds =
                    swapped_ ? std::int64_t{rawSeconds} : std::int64_t{static_cast<std::int32_t>(rawSeconds)};
                std::uint32_t fraction = Load32(record + 4, swapped_);
                if (fraction > 0x7fffffffu) return HandToLibpcap();
                if (nanoseconds_) fraction /= 1000;
                frame.data = record + kRecordHeaderBytes;
                frame.length = length;
                frame.arrivalMicros = seconds * 1000000 + fraction;
                start_ += kRecordHeaderBytes + length;
                return Next::Frame;
            }
        }
        const int got = Refill();
        if (got <= 0) {
            // Nothing left after a whole record is the end; anything else
            // (a record cut off, a failing read) is libpcap's to tell.
            if (got == 0 && end_ == start_) return Next::End;
            return HandToLibpcap();
        }
    }
}

}  // namespace vellox
