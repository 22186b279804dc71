/*
 * Turns a MonitorMessage into one length-prefixed frame and turns a stream of such frames back
 * into messages. EncodeMonitorMessage writes the fields through a Writer, and DecodeMonitorBody
 * reads them back through a Reader, handing the larger kinds to the Read helpers, so the field
 * order on the two sides must change together. MonitorMessageDecoder sits in front of
 * DecodeMonitorBody: Feed collects bytes in whatever pieces they come, and Next cuts off one frame
 * per call. A frame that fails to parse ends the stream for good, because its reason is kept and
 * later calls repeat it.
 */
#include "report/MonitorMessages.h"

#include <cstring>

namespace vellox {

namespace {

class Writer {
  public:
    void U8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
    // Shifting the value instead of copying its memory gives the same bytes on any host: 0x0102
    // goes out as 02 01 00 00.
    void U32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void U64(std::uint64_t value) {
        U32(static_cast<std::uint32_t>(value));
        U32(static_cast<std::uint32_t>(value >> 32));
    }
    void I64(std::int64_t value) { U64(static_cast<std::uint64_t>(value)); }
    void Text(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size()));
        out_ += text;
    }
    // The family byte also tells the reader how many address bytes follow, so no length is
    // written.
    void Address(const IpAddress& address) {
        U8(static_cast<std::uint8_t>(address.family()));
        out_.append(reinterpret_cast<const char*>(address.bytes()), address.size());
    }
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

// Reads from bytes it does not own, which must outlive it. at_ never passes size_, so size_ - at_
// cannot wrap and each check compares against what is really left. A failed read may already have
// consumed part of a value (the low half of a U64, the length of a text), so the caller gives up
// on the whole body after the first false.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool U8(std::uint8_t& value) {
        if (size_ - at_ < 1) return false;
        value = data_[at_++];
        return true;
    }
    bool U32(std::uint32_t& value) {
        if (size_ - at_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool I32(std::int32_t& value) {
        std::uint32_t bits = 0;
        if (!U32(bits)) return false;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    bool U64(std::uint64_t& value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!U32(low) || !U32(high)) return false;
        value = (static_cast<std::uint64_t>(high) << 32) | low;
        return true;
    }
    bool I64(std::int64_t& value) {
        std::uint64_t bits = 0;
        if (!U64(bits)) return false;
        value = static_cast<std::int64_t>(bits);
        return true;
    }
    bool Text(std::string& text) {
        std::uint32_t length = 0;
        // The length is compared with the bytes left instead of being added to at_, so a huge
        // value cannot overflow. With 10 bytes left, a length of 0xFFFFFFFF is refused before
        // assign allocates anything.
        if (!U32(length) || length > size_ - at_) return false;
        text.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return true;
    }
    bool Address(IpAddress& address) {
        std::uint8_t family = 0;
        if (!U8(family)) return false;
        // A family other than 4 or 6 yields length 0, which the next line refuses.
        const std::size_t length = family == 4 ? 4 : family == 6 ? 16 : 0;
        if (length == 0 || size_ - at_ < length) return false;
        if (length == 4) {
            std::uint32_t v4 = 0;
            // Copied because the address may start at an unaligned offset; the bytes keep the
            // order they had in the frame.
            std::memcpy(&v4, data_ + at_, 4);
            address = IpAddress::FromV4(v4);
        } else {
            address = IpAddress::FromV6(data_ + at_);
        }
        at_ += length;
        return true;
    }
    bool AtEnd() const { return at_ == size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};


// Both ends belong to the range.
bool InRange(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

// The enum fields and the flag are read into plain integers and stored only after the range
// checks, so no out-of-range number becomes an enum value. On false, `event` may be partly filled
// and must not be used.
bool ReadEvent(Reader& in, AttackEvent& event) {
    std::int32_t type = 0;
    std::int32_t direction = 0;
    std::int32_t protocol = 0;
    std::uint8_t infected = 0;
    if (!in.I32(type) || !in.I32(direction) || !in.I32(protocol) || !in.U8(infected) ||
        !in.I64(event.frameTimeMicros) || !in.Address(event.sourceAddress) ||
        !in.Address(event.destinationAddress) || !in.I32(event.sourcePort) ||
        !in.I32(event.destinationPort) || !in.Text(event.hackerName) ||
        !in.Text(event.scanDetail)) {
        return false;
    }
    if (!InRange(type, AttackNetBus1x, kLastAttackType) || !InRange(direction, Incoming, Foreign) ||
        !InRange(protocol, ProtoTcp, ProtoOther) || infected > 1 ||
        !InRange(event.sourcePort, 0, 65535) || !InRange(event.destinationPort, 0, 65535)) {
        return false;
    }
    event.type = static_cast<AttackType>(type);
    event.direction = static_cast<Direction>(direction);
    event.protocol = static_cast<ProtocolCode>(protocol);
    event.infected = infected != 0;
    return true;
}

bool ReadSummary(Reader& in, HeldBackSummary& summary) {
    std::uint32_t count = 0;
    // The count is bounded before the vector is sized by it, so a few bytes cannot ask for
    // billions of entries.
    if (!in.I64(summary.secondMicros) || !in.U32(count) || count > kMonitorCountsLimit) {
        return false;
    }
    summary.counts.assign(count, {});
    for (HeldBackCount& entry : summary.counts) {
        std::int32_t type = 0;
        if (!in.I32(type) || !InRange(type, AttackNetBus1x, kLastAttackType) ||
            !in.I64(entry.reports) || !in.I64(entry.sources)) {
            return false;
        }
        entry.type = static_cast<AttackType>(type);
    }
    return true;
}

// The frame has no flags for its optional fields; where the body ends tells which were sent. After
// the header, 8 bytes mean no drop counts, 24 add the two drop counts and 32 the lost reports too.
// A body that stops inside a field, say at 12, fails. A further field can therefore only go at the
// end.
bool ReadCounters(Reader& in, MonitorMessage& message) {
    if (!in.U32(message.packets) || !in.I32(message.buffersFree)) return false;
    if (in.AtEnd()) return true;  // a sender without drop counts
    message.dropsKnown = true;
    if (!in.U64(message.droppedKernel) || !in.U64(message.droppedInterface)) return false;
    if (in.AtEnd()) return true;  // a sender without the reports lost
    message.reportsLostKnown = true;
    return in.U64(message.reportsLost);
}

// `most` caps the number of texts; the size of each is held in check by the bytes left in the
// frame.
bool ReadTexts(Reader& in, std::vector<std::string>& lines, std::uint32_t most) {
    std::uint32_t count = 0;
    if (!in.U32(count) || count > most) return false;
    lines.assign(count, {});
    for (std::string& line : lines) {
        if (!in.Text(line)) return false;
    }
    return true;
}

}  // namespace

// When the capture is not live, `reportsLost` is ignored and the optional fields keep their
// defaults, so the encoder leaves them out.
MonitorMessage CountersMessage(std::uint32_t packets, std::int32_t buffersFree,
                               const CaptureStatistics& capture, std::uint64_t reportsLost) {
    MonitorMessage counters;
    counters.kind = MonitorMessageKind::Counters;
    counters.packets = packets;
    counters.buffersFree = buffersFree;
    counters.dropsKnown = capture.live;
    if (capture.live) {
        counters.droppedKernel = capture.droppedKernel;
        counters.droppedInterface = capture.droppedInterface;
        counters.reportsLostKnown = true;
        counters.reportsLost = reportsLost;
    }
    return counters;
}

// Compares the counters' fields only, so it says nothing useful about two messages of another
// kind. Optional values left unset are zero on both sides and do not make a difference.
bool SameCounters(const MonitorMessage& a, const MonitorMessage& b) {
    return a.kind == b.kind && a.packets == b.packets && a.buffersFree == b.buffersFree &&
           a.dropsKnown == b.dropsKnown && a.droppedKernel == b.droppedKernel &&
           a.droppedInterface == b.droppedInterface && a.reportsLostKnown == b.reportsLostKnown && a.reportsLost == b.reportsLost;
}

// The body is built first because its size has to precede it. A Stop message, which has no fields,
// becomes 02 00 00 00 01 10: length 2, version 1, kind 16.
std::string EncodeMonitorMessage(const MonitorMessage& message) {
    Writer body;
    body.U8(kMonitorMessageVersion);
    body.U8(static_cast<std::uint8_t>(message.kind));
    switch (message.kind) {
        case MonitorMessageKind::Lines:
        case MonitorMessageKind::Error:
            body.U32(static_cast<std::uint32_t>(message.lines.size()));
            for (const std::string& line : message.lines) body.Text(line);
            break;
        case MonitorMessageKind::Attack: {
            const AttackEvent& event = message.event;
            // The same order as in ReadEvent; the fields carry no tags, so a swap would be read as
            // other values.
            body.I32(event.type);
            body.I32(event.direction);
            body.I32(event.protocol);
            body.U8(event.infected ? 1 : 0);
            body.I64(event.frameTimeMicros);
            body.Address(event.sourceAddress);
            body.Address(event.destinationAddress);
            body.I32(event.sourcePort);
            body.I32(event.destinationPort);
            body.Text(event.hackerName);
            body.Text(event.scanDetail);
            break;
        }
        case MonitorMessageKind::HeldBack:
            body.I64(message.summary.secondMicros);
            body.U32(static_cast<std::uint32_t>(message.summary.counts.size()));
            for (const HeldBackCount& entry : message.summary.counts) {
                body.I32(entry.type);
                body.I64(entry.reports);
                body.I64(entry.sources);
            }
            break;
        case MonitorMessageKind::Counters:
            body.U32(message.packets);
            body.I32(message.buffersFree);
            // The lost reports go out only behind the drop counts: sent alone, their 8 bytes would
            // be taken for the first drop count.
            if (message.dropsKnown) {
                body.U64(message.droppedKernel);
                body.U64(message.droppedInterface);
                if (message.reportsLostKnown) body.U64(message.reportsLost);
            }
            break;
        case MonitorMessageKind::Stopped:
            body.I32(message.code);
            break;
        case MonitorMessageKind::Stop:
        case MonitorMessageKind::ReloadSettings:
            break;
    }
    const std::string fields = body.Take();
    Writer frame;
    frame.U32(static_cast<std::uint32_t>(fields.size()));
    return frame.Take() + fields;
}

bool DecodeMonitorBody(const std::uint8_t* data, std::size_t size, MonitorMessage& message,
                       std::string& error) {
    Reader in(data, size);
    std::uint8_t version = 0;
    std::uint8_t kind = 0;
    if (!in.U8(version) || !in.U8(kind)) {
        error = "a message without its header";
        return false;
    }
    if (version != kMonitorMessageVersion) {
        error = "a message of version " + std::to_string(version) + " (this program speaks " +
                std::to_string(kMonitorMessageVersion) + ")";
        return false;
    }
    // Clears what an earlier message left behind. ReadCounters relies on it, since it sets the two
    // known flags but never resets them.
    message = MonitorMessage{};
    // The enum has a fixed 8-bit underlying type, so any byte may be cast to it; unknown kinds end
    // in the default case.
    message.kind = static_cast<MonitorMessageKind>(kind);
    bool whole = false;
    switch (message.kind) {
        case MonitorMessageKind::Lines:
            whole = ReadTexts(in, message.lines, kMonitorLinesLimit);
            break;
        case MonitorMessageKind::Error:
            // ReadTexts accepts fewer than two texts, so the exact count is checked here.
            whole = ReadTexts(in, message.lines, 2) && message.lines.size() == 2;
            break;
        case MonitorMessageKind::Attack:
            whole = ReadEvent(in, message.event);
            break;
        case MonitorMessageKind::HeldBack:
            whole = ReadSummary(in, message.summary);
            break;
        case MonitorMessageKind::Counters:
            whole = ReadCounters(in, message);
            break;
        case MonitorMessageKind::Stopped:
            whole = in.I32(message.code);
            break;
        case MonitorMessageKind::Stop:
        case MonitorMessageKind::ReloadSettings:
            whole = true;
            break;
        default:
            error = "a message of unknown kind " + std::to_string(kind);
            return false;
    }
    // Leftover bytes count as damage as well, so a kind without fields must have an empty rest.
    if (!whole || !in.AtEnd()) {
        error = "a damaged message of kind " + std::to_string(kind);
        return false;
    }
    return true;
}

void MonitorMessageDecoder::Feed(const void* data, std::size_t size) {
    if (!damage_.empty()) return;
    // Bytes already handed out go once they are half the buffer.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(static_cast<const char*>(data), size);
}

// One Feed may bring several frames, so call this until it returns NeedMore. With 5 bytes of a
// 6-byte Stop frame it reads length 2, finds 1 body byte and asks for more; start_ stays put, and
// the next call reads the prefix again.
MonitorMessageDecoder::Result MonitorMessageDecoder::Next(MonitorMessage& message,
                                                          std::string& error) {
    if (!damage_.empty()) {
        error = damage_;
        return Result::Damaged;
    }
    const std::size_t available = buffer_.size() - start_;
    if (available < 4) return Result::NeedMore;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data()) + start_;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    // Checked before waiting for the body, so an absurd length is refused at once instead of
    // letting the buffer grow towards it.
    if (length > kMonitorFrameLimit) {
        damage_ = "a message of " + std::to_string(length) + " bytes";
        error = damage_;
        return Result::Damaged;
    }
    if (available - 4 < length) return Result::NeedMore;
    // The reason goes straight into damage_, which makes the failure permanent. A successful
    // decode leaves damage_ empty.
    if (!DecodeMonitorBody(bytes + 4, length, message, damage_)) {
        error = damage_;
        return Result::Damaged;
    }
    start_ += 4 + static_cast<std::size_t>(length);
    return Result::Message;
}

}  // namespace vellox
