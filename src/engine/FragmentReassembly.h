#pragma once
// Reassembly of fragmented IPv4 and IPv6 datagrams, the way the Linux kernel
// does it, so that the rules see what the station's own stack sees:
// - a fragment that lies wholly within data already received is a duplicate
//   and ignored (the first data wins);
// - a fragment that overlaps received data only in part makes the whole
//   datagram void (RFC 5722 for IPv6; Linux does the same for IPv4);
// - a second, different end or data beyond the end voids it too;
// - a datagram not complete within 30 s (IPv4) or 60 s (IPv6) of its first
//   fragment is dropped.
// Memory is fixed when the object is made: a set number of datagrams in
// progress, each keeping only the bytes a transport record can hold; when all
// are in use the oldest gives way. A flood of fragments that never complete
// therefore cannot grow memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/FrameRecords.h"
#include "platform/IpAddress.h"

namespace vellox {

// One fragment as the network layer found it.
struct FragmentPiece {
    IpAddress source;
    IpAddress destination;
    std::uint32_t identification = 0;
    // IPv4: the protocol; IPv6: the first header of the fragmentable part.
    std::uint8_t protocolNumber = 0;
    bool ipv6 = false;
    Direction direction = Foreign;
    int offset = 0;  // in bytes
    bool more = false;
    const std::uint8_t* bytes = nullptr;
    int length = 0;
};

// A datagram made whole: its first bytes (at most what a record holds).
// Valid until the next call of Add.
struct ReassembledDatagram {
    const std::uint8_t* bytes = nullptr;
    int length = 0;
    std::uint8_t protocolNumber = 0;
    Direction direction = Foreign;  // that of the first fragment
};

class FragmentReassembly {
  public:
    static constexpr int kMaxDatagrams = 256;
    static constexpr int kMaxRuns = 32;  // separate received pieces of one datagram
    static constexpr int kKeptBytes = kRecordDataSize;
    static constexpr int kMaxDatagramLength = 65535;
    static constexpr std::int64_t kIpv4TimeoutMs = 30000;
    static constexpr std::int64_t kIpv6TimeoutMs = 60000;

    FragmentReassembly();

    // Takes one fragment; true when it completes its datagram.
    bool Add(const FragmentPiece& piece, std::int64_t nowMs, ReassembledDatagram& out);
    void Clear();

    int InProgress() const { return inUse_; }
    // Bytes held for datagrams in progress, whatever arrives.
    std::size_t MemoryBytes() const;

  private:
    static constexpr std::uint16_t kNoSlot = UINT16_MAX;

    struct Key {
        IpAddress source;
        IpAddress destination;
        std::uint32_t identification = 0;
        std::uint8_t protocol = 0;  // IPv4 only; an IPv6 datagram is known by addresses and id
        bool ipv6 = false;
        friend bool operator==(const Key&, const Key&) = default;
        std::size_t Hash() const;
    };
    struct Run {
        int begin;
        int end;
    };
    struct Datagram {
        Key key;
        std::int64_t firstSeenMs = 0;
        int totalLength = -1;  // known once the last fragment came
        int runCount = 0;
        Run runs[kMaxRuns];  // in order, neither touching nor overlapping
        std::uint8_t protocolNumber = 0;
        Direction direction = Foreign;
        std::uint16_t older = kNoSlot;  // arrival order of the first fragments
        std::uint16_t newer = kNoSlot;
        std::uint8_t bytes[kKeptBytes];
    };

    std::size_t Home(const Key& key) const;
    std::size_t Position(const Key& key) const;  // place in index_ (an empty one when missing)
    std::uint16_t Start(const Key& key, std::int64_t nowMs);
    void Release(std::uint16_t index);
    void ExpireOld(std::int64_t nowMs);
    static std::int64_t TimeoutOf(const Datagram& datagram);
    // 1 taken, 0 ignored (a duplicate), -1 the datagram is void.
    static int Insert(Datagram& datagram, const FragmentPiece& piece, int end);

    std::vector<Datagram> datagrams_;
    std::vector<std::uint16_t> index_;  // open addressing over datagram indexes
    std::vector<std::uint16_t> free_;
    std::uint16_t oldest_ = kNoSlot;
    std::uint16_t newest_ = kNoSlot;
    int inUse_ = 0;
};

// The engine's reassembly, used by DispatchFrame; program-wide.
FragmentReassembly& EngineReassembly();

}  // namespace vellox
