#include "platform/PcapFileRecords.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/CaptureStamp.h"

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

// pcapng: block types, the section's byte-order magic, interface options.
constexpr std::uint32_t kBlockSection = 0x0a0d0d0a;
constexpr std::uint32_t kBlockInterface = 1;
constexpr std::uint32_t kBlockPacketObsolete = 2;
constexpr std::uint32_t kBlockSimplePacket = 3;
constexpr std::uint32_t kBlockEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1a2b3c4d;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionTimeResolution = 9;
constexpr std::uint16_t kOptionTimeOffset = 14;
// An enhanced packet block without data or options: header, interface,
// stamp, two lengths, trailing length.
constexpr std::uint32_t kEnhancedPacketBytes = 32;
constexpr std::uint32_t kLongestInterfaceBlock = 1 << 16;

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
    // Stamps are handed on in microseconds, as libpcap gives them by default.
    if (pcap_get_tstamp_precision(handle) != PCAP_TSTAMP_PRECISION_MICRO) return nullptr;
    const int snapshot = pcap_snapshot(handle);
    if (snapshot <= 0) return nullptr;
    const std::uint32_t longest = std::min(static_cast<std::uint32_t>(snapshot), kLongestRecord);
    const long first = std::ftell(file);  // libpcap has read the header, nothing more
    if (first < static_cast<long>(kFileHeaderBytes)) return nullptr;
    const int fd = fileno(file);
    const bool swapped = pcap_is_swapped(handle) != 0;
    // libpcap puts the host-order fields of these link types' own headers
    // (USB, netfilter log, CAN in cooked frames) into this host's order.
    if (swapped && RewritesSwappedFrames(pcap_datalink(handle))) return nullptr;
    Format format;
    if (IsClassicHeader(fd, first - static_cast<long>(kFileHeaderBytes), swapped, format) ||
        IsNgHeader(fd, first, swapped, format)) {
        return std::unique_ptr<PcapFileRecords>(
            new PcapFileRecords(handle, fd, first, swapped, format, longest));
    }
    return nullptr;
}

bool PcapFileRecords::IsClassicHeader(int fd, std::int64_t at, bool swapped, Format& format) {
    std::uint8_t header[kFileHeaderBytes];
    if (pread(fd, header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) return false;
    const std::uint32_t magic = Load32(header, swapped);
    if (magic != kMagicMicroseconds && magic != kMagicNanoseconds) return false;
    // Older versions may have the two lengths the other way round: libpcap knows.
    if (Load16(header + 4, swapped) != 2 || Load16(header + 6, swapped) != 4) return false;
    format = magic == kMagicNanoseconds ? Format::ClassicNanoseconds : Format::Classic;
    return true;
}

// A pcapng file from its first byte: its section header, any blocks libpcap
// passes over, and one interface description ending where libpcap stopped
// reading, with stamps in microseconds and no offset to add to them.
bool PcapFileRecords::IsNgHeader(int fd, std::int64_t first, bool swapped, Format& format) {
    std::int64_t at = 0;
    bool sectionSeen = false;
    while (at < first) {
        std::uint8_t head[12];
        if (pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) return false;
        const std::uint32_t type = Load32(head, swapped);
        const std::uint32_t total = Load32(head + 4, swapped);
        if (total < 12 || total % 4 != 0 || at + total > first) return false;
        if (!sectionSeen) {
            if (type != kBlockSection || Load32(head + 8, swapped) != kByteOrderMagic) return false;
            sectionSeen = true;
        } else if (type == kBlockInterface) {
            if (at + total != first || total > kLongestInterfaceBlock) return false;
            std::vector<std::uint8_t> block(total);
            if (pread(fd, block.data(), total, at) != static_cast<ssize_t>(total)) return false;
            if (!MicrosecondInterface(block.data(), total, swapped)) return false;
            format = Format::Ng;
            return true;
        } else if (type == kBlockSection || type == kBlockPacketObsolete ||
                   type == kBlockSimplePacket || type == kBlockEnhancedPacket) {
            return false;
        }
        at += total;
    }
    return false;
}

bool PcapFileRecords::MicrosecondInterface(const std::uint8_t* block, std::uint32_t total,
                                           bool swapped) {
    std::uint32_t at = 16;  // type, length, link type, reserved, snapshot length
    while (at + 4 <= total - 4) {
        const std::uint16_t code = Load16(block + at, swapped);
        const std::uint16_t length = Load16(block + at + 2, swapped);
        if (code == kOptionEnd) break;
        if (at + 4 + length > total - 4) return false;
        if (code == kOptionTimeOffset) return false;
        if (code == kOptionTimeResolution && (length != 1 || block[at + 4] != 6)) return false;
        at += 4 + ((length + 3u) & ~3u);
    }
    return true;
}

PcapFileRecords::PcapFileRecords(pcap_t* handle, int fd, std::int64_t offset, bool swapped,
                                 Format format, std::uint32_t longest)
    : handle_(handle),
      fd_(fd),
      fileOffset_(offset),
      swapped_(swapped),
      format_(format),
      longest_(longest),
      mapped_(MappedCapture::Map(fd)) {
    if (mapped_ && mapped_->size() >= static_cast<std::size_t>(offset)) {
        start_ = static_cast<std::size_t>(offset);
        end_ = mapped_->size();
        fileOffset_ = static_cast<std::int64_t>(end_);
    } else {
        mapped_.reset();
        buffer_.resize(kBufferBytes);
    }
}

bool PcapFileRecords::LostItsEnd(std::size_t end) {
    if (!mapped_ || !mapped_->CutShort() || end <= mapped_->CutOffset()) return false;
    failure_ = "the file was cut short while it was read";
    return true;
}

int PcapFileRecords::Refill() {
    if (mapped_) {
        if (!mapped_->Grow()) return 0;
        end_ = mapped_->size();
        fileOffset_ = static_cast<std::int64_t>(end_);
        return 1;
    }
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

PcapFileRecords::Parse PcapFileRecords::ParseClassic(const std::uint8_t* record,
                                                     std::size_t available, Frame& frame,
                                                     std::size_t& size) const {
    if (available < kRecordHeaderBytes) return Parse::Partial;
    const std::uint32_t length = Load32(record + 8, swapped_);
    if (length > longest_) return Parse::Foreign;
    if (available < kRecordHeaderBytes + length) return Parse::Partial;
    // libpcap widens a stamp of this host's byte order as signed 32-bit
    // numbers and one of the other order as unsigned ones; a fraction past
    // the signed range is left to its reading of it.
    const std::uint32_t rawSeconds = Load32(record, swapped_);
    const std::int64_t seconds = swapped_ ? std::int64_t{rawSeconds}
                                          : std::int64_t{static_cast<std::int32_t>(rawSeconds)};
    std::uint32_t fraction = Load32(record + 4, swapped_);
    if (fraction > 0x7fffffffu) return Parse::Foreign;
    if (format_ == Format::ClassicNanoseconds) fraction /= 1000;
    frame.data = record + kRecordHeaderBytes;
    frame.length = length;
    frame.arrivalMicros = seconds * 1000000 + fraction;
    size = kRecordHeaderBytes + length;
    return Parse::Taken;
}

// Only enhanced packet blocks of the first interface are taken; any other
// block (statistics, names, a new interface or section) is libpcap's.
PcapFileRecords::Parse PcapFileRecords::ParseNg(const std::uint8_t* block, std::size_t available,
                                                Frame& frame, std::size_t& size) const {
    if (available < 8) return Parse::Partial;
    const std::uint32_t type = Load32(block, swapped_);
    const std::uint32_t total = Load32(block + 4, swapped_);
    if (type != kBlockEnhancedPacket || total < kEnhancedPacketBytes || total % 4 != 0 ||
        total > kBufferBytes) {
        return Parse::Foreign;
    }
    if (available < total) return Parse::Partial;
    const std::uint32_t length = Load32(block + 20, swapped_);
    if (Load32(block + total - 4, swapped_) != total || Load32(block + 8, swapped_) != 0 ||
        length > longest_ || length > total - kEnhancedPacketBytes) {
        return Parse::Foreign;
    }
    const std::uint64_t stamp = std::uint64_t{Load32(block + 12, swapped_)} << 32 |
                                Load32(block + 16, swapped_);
    // A stamp that does not fit is libpcap's to read and the driver's to refuse.
    if (stamp > static_cast<std::uint64_t>(kLatestStampMicros)) return Parse::Foreign;
    frame.data = block + 28;
    frame.length = length;
    frame.arrivalMicros = static_cast<std::int64_t>(stamp);
    size = total;
    return Parse::Taken;
}

PcapFileRecords::Next PcapFileRecords::Take(Frame& frame) {
    if (!failure_.empty() || LostItsEnd(start_ + 1)) return Next::Failed;
    for (;;) {
        const std::uint8_t* record = Base() + start_;
        const std::size_t available = end_ - start_;
        std::size_t size = 0;
        const Parse parse = format_ == Format::Ng ? ParseNg(record, available, frame, size)
                                                  : ParseClassic(record, available, frame, size);
        if (parse == Parse::Taken) {
            if (mapped_) {
                // Known to reach past the cut (as zeros), from this thread's
                // bus error or the read-ahead's.
                if (LostItsEnd(start_ + size)) return Next::Failed;
                mapped_->Release(start_);
            }
            start_ += size;
            return Next::Frame;
        }
        if (parse == Parse::Foreign) return HandToLibpcap();
        const int got = Refill();
        if (LostItsEnd(end_)) return Next::Failed;
        if (got <= 0) {
            // Nothing left after a whole record is the end; anything else
            // (a record cut off, a failing read) is libpcap's to tell.
            if (got == 0 && end_ == start_) return Next::End;
            return HandToLibpcap();
        }
    }
}

}  // namespace vellox
