#pragma once
// Reassembly of fragmented IPv4 and IPv6 datagrams, the way the Linux kernel
// does it, so that the rules see what the station's own stack sees:
// - a fragment that lies wholly within data already received is a duplicate
//   and ignored (the first data wins);
// - a fragment that overlaps received data only in part makes the whole
//   datagram void (RFC 5722 for IPv6; Linux does the same for IPv4);
// - a second, different end or data beyond the end voids it too;
// - a datagram not complete within 30 s (IPv4) or 60 s (IPv6) of its first
//   fragment is dropped;
// - any number of pieces, down to 8 bytes each over a whole 64 KB datagram.
// Memory is held to a byte budget like the kernel's (4 MiB unless set),
// counting what is kept: a datagram's bookkeeping, its received ranges and
// its first bytes (at most what a transport record holds). No datagram in
// progress is ever pushed out by another source's fragments: a source may
// hold an eighth of the budget, and past that its own oldest datagrams give
// way; new datagrams of all sources together stop at seven eighths of the
// budget, so that those in progress can still grow to their end, and a
// datagram that would need more than the whole budget is dropped, as the
// kernel drops fragments over its threshold.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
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
    static constexpr std::size_t kDefaultBudgetBytes = std::size_t{4} << 20;
    static constexpr std::size_t kSourceShareDivisor = 8;  // of the budget, per source
    static constexpr int kKeptBytes = kRecordDataSize;
    static constexpr int kMaxDatagramLength = 65535;
    static constexpr std::int64_t kIpv4TimeoutMs = 30000;
    static constexpr std::int64_t kIpv6TimeoutMs = 60000;

    explicit FragmentReassembly(std::size_t budgetBytes = kDefaultBudgetBytes);

    // Takes one fragment; true when it completes its datagram.
    bool Add(const FragmentPiece& piece, std::int64_t nowMs, ReassembledDatagram& out);
    void Clear();
    // Datagrams already held stay; the new budget applies from the next fragment.
    void SetBudget(std::size_t bytes) { budget_ = bytes; }
    std::size_t Budget() const { return budget_; }

    int InProgress() const { return static_cast<int>(datagrams_.size()); }
    // Bytes charged for the datagrams in progress; never above the budget.
    std::size_t MemoryBytes() const { return charged_; }

  private:
    struct Key {
        IpAddress source;
        IpAddress destination;
        std::uint32_t identification = 0;
        std::uint8_t protocol = 0;  // IPv4 only; an IPv6 datagram is known by addresses and id
        bool ipv6 = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Run {
        int begin;
        int end;
    };
    struct Datagram {
        std::int64_t firstSeenMs = 0;
        int totalLength = -1;   // known once the last fragment came
        std::vector<Run> runs;  // in order, neither touching nor overlapping
        std::vector<std::uint8_t> bytes;  // the first bytes received, up to kKeptBytes
        std::uint8_t protocolNumber = 0;
        Direction direction = Foreign;
        std::size_t charged = 0;
        std::list<Key>::iterator age;        // in ages_ of its family
        std::list<Key>::iterator ofSource;   // in its source's list
    };
    struct SourceUse {
        std::size_t bytes = 0;
        std::list<Key> datagrams;  // oldest first
    };
    using Table = std::unordered_map<Key, Datagram, KeyHash>;

    Table::iterator Start(const Key& key, std::int64_t nowMs);
    void Release(Table::iterator datagram);
    void ExpireOld(std::int64_t nowMs);
    // Charges the datagram's present size; false when it cannot be held.
    bool Charge(Table::iterator datagram);
    static std::size_t CostOf(const Datagram& datagram);
    // 1 taken, 0 ignored (a duplicate), -1 the datagram is void.
    static int Insert(Datagram& datagram, const FragmentPiece& piece, int end);

    std::size_t budget_;
    std::size_t charged_ = 0;
    Table datagrams_;
    std::list<Key> ages_[2];  // IPv4, IPv6: first fragments in arrival order
    std::unordered_map<IpAddress, SourceUse, IpAddressHash> sources_;
    std::vector<std::uint8_t> completed_;  // the last whole datagram's bytes
};

// The engine's reassembly, used by DispatchFrame; program-wide.
FragmentReassembly& EngineReassembly();

}  // namespace vellox
