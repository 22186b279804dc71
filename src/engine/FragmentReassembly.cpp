/*
 * Collects fragments in a fixed pool of slots, found through a hash index and linked by age. Add
 * drives it all: it expires old slots, finds or starts the fragment's slot, lets Insert merge the
 * piece into sorted byte runs, and hands the datagram out once one run covers it from 0 to its
 * end. Index, age list and free list must change together, which Start and Release see to. Nothing
 * is locked, so calls must not overlap.
 */
#include "engine/FragmentReassembly.h"

#include <algorithm>
#include <cstring>

namespace vellox {

std::size_t FragmentReassembly::Key::Hash() const {
    std::uint64_t hash = source.Hash() * 0x9E3779B97F4A7C15ull;
    hash ^= destination.Hash() + 0x632BE59BD9B4E019ull + (hash << 6) + (hash >> 2);
    hash ^= (std::uint64_t{identification} << 9) ^ (std::uint64_t{protocol} << 1) ^ ipv6;
    return static_cast<std::size_t>(hash * 0xFF51AFD7ED558CCDull);
}

// Four places per slot, 1024 for 256, keep the index at most a quarter full, so an empty place
// always ends a search. The size must stay a power of two because it serves as a mask.
FragmentReassembly::FragmentReassembly()
    : datagrams_(kMaxDatagrams), index_(kMaxDatagrams * 4, kNoSlot) {
    Clear();
}

void FragmentReassembly::Clear() {
    std::fill(index_.begin(), index_.end(), kNoSlot);
    free_.clear();
    // Pushed in descending order so that slot 0 is handed out first.
    for (int i = kMaxDatagrams - 1; i >= 0; --i) free_.push_back(static_cast<std::uint16_t>(i));
    oldest_ = newest_ = kNoSlot;
    inUse_ = 0;
}

std::size_t FragmentReassembly::MemoryBytes() const {
    return datagrams_.size() * sizeof(Datagram) + index_.size() * sizeof(std::uint16_t) +
           free_.capacity() * sizeof(std::uint16_t);
}

std::size_t FragmentReassembly::Home(const Key& key) const {
    return (key.Hash() >> 7) & (index_.size() - 1);
}

// Probes place by place from the key's home, wrapping at the end. The first empty place ends the
// search, so a gap inside a chain would hide the entries behind it.
std::size_t FragmentReassembly::Position(const Key& key) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t i = Home(key);
    while (index_[i] != kNoSlot && !(datagrams_[index_[i]].key == key)) i = (i + 1) & mask;
    return i;
}

std::int64_t FragmentReassembly::TimeoutOf(const Datagram& datagram) {
    return datagram.key.ipv6 ? kIpv6TimeoutMs : kIpv4TimeoutMs;
}

void FragmentReassembly::Release(std::uint16_t index) {
    Datagram& d = datagrams_[index];
    // Backward-shift deletion keeps every entry reachable from its home.
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = Position(d.key);
    for (std::size_t j = (hole + 1) & mask; index_[j] != kNoSlot; j = (j + 1) & mask) {
        std::size_t home = Home(datagrams_[index_[j]].key);
        // An entry stays only if its home lies after the hole and no later than j, counted around
        // the ring. With hole 5 and j 7, home 6 stays and home 4 moves. The second form serves a
        // wrapped chain: with hole 1022 and j 1, homes 1023 and 0 stay.
        bool staysPut = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!staysPut) {
            index_[hole] = index_[j];
            hole = j;
        }
    }
    index_[hole] = kNoSlot;

    if (d.older != kNoSlot)
        datagrams_[d.older].newer = d.newer;
    else
        oldest_ = d.newer;
    if (d.newer != kNoSlot)
        datagrams_[d.newer].older = d.older;
    else
        newest_ = d.older;
    free_.push_back(index);
    --inUse_;
}

void FragmentReassembly::ExpireOld(std::int64_t nowMs) {
    while (oldest_ != kNoSlot &&
           nowMs - datagrams_[oldest_].firstSeenMs >= TimeoutOf(datagrams_[oldest_])) {
        Release(oldest_);
    }
}

std::uint16_t FragmentReassembly::Start(const Key& key, std::int64_t nowMs) {
    if (free_.empty()) Release(oldest_);  // full: the oldest datagram gives way
    const std::uint16_t index = free_.back();
    free_.pop_back();
    Datagram& d = datagrams_[index];
    d.key = key;
    d.firstSeenMs = nowMs;
    d.totalLength = -1;
    // Old runs and bytes are not cleared; they mean nothing until a new run covers them.
    d.runCount = 0;
    d.protocolNumber = 0;
    d.direction = Foreign;
    d.older = newest_;
    d.newer = kNoSlot;
    if (newest_ != kNoSlot)
        datagrams_[newest_].newer = index;
    else
        oldest_ = index;
    newest_ = index;
    // Looked up only after the Release above, whose shifting can change which place is empty.
    index_[Position(key)] = index;
    ++inUse_;
    return index;
}

int FragmentReassembly::Insert(Datagram& d, const FragmentPiece& piece, int end) {
    const int begin = piece.offset;
    if (!piece.more) {
        if (d.totalLength >= 0 && d.totalLength != end) return -1;
        // Runs are sorted, so the last one has the greatest end; data beyond the stated end voids
        // the datagram.
        if (d.runCount > 0 && d.runs[d.runCount - 1].end > end) return -1;
    } else if (d.totalLength >= 0 && end > d.totalLength) {
        return -1;
    }
    // Where the piece goes: after every run that ends before it begins.
    int at = 0;
    while (at < d.runCount && d.runs[at].end < begin) ++at;
    if (at < d.runCount && d.runs[at].begin <= begin && end <= d.runs[at].end) {
        // Within one run already received. The end still counts when it is the last.
        if (!piece.more) d.totalLength = end;
        return 0;
    }
    // Any other contact with a run that is not merely touching is an overlap.
    for (int i = at; i < d.runCount && d.runs[i].begin <= end; ++i) {
        // Ends are exclusive: after run 0-1480, a piece 1480-2960 touches, while 1472-2952
        // overlaps and voids.
        const bool touches = d.runs[i].end == begin || d.runs[i].begin == end;
        if (!touches) return -1;
    }
    // Merge with the runs it touches on either side.
    int first = at;
    int last = at;  // one past the runs it merges with
    int newBegin = begin;
    int newEnd = end;
    if (first < d.runCount && d.runs[first].end == begin) {
        newBegin = d.runs[first].begin;
        ++last;
    }
    if (last < d.runCount && d.runs[last].begin == end) {
        newEnd = d.runs[last].end;
        ++last;
    }
    // A piece 8-16 between runs 0-8 and 16-24 removes both and leaves 0-24, so the count falls by
    // one.
    const int removed = last - first;
    if (removed == 0 && d.runCount == kMaxRuns) return -1;  // too many pieces
    // The tail moves before the new run is written, which would otherwise overwrite a run still
    // needed when nothing was merged.
    std::memmove(d.runs + first + 1, d.runs + last,
                 sizeof(Run) * static_cast<std::size_t>(d.runCount - last));
    d.runs[first] = Run{newBegin, newEnd};
    d.runCount += 1 - removed;

    // Bytes past kKeptBytes count in the runs but are not stored.
    if (begin < kKeptBytes) {
        std::memcpy(d.bytes + begin, piece.bytes,
                    static_cast<std::size_t>(std::min(end, kKeptBytes) - begin));
    }
    if (begin == 0) {
        d.protocolNumber = piece.protocolNumber;
        d.direction = piece.direction;
    }
    if (!piece.more) d.totalLength = end;
    return 1;
}

bool FragmentReassembly::Add(const FragmentPiece& piece, std::int64_t nowMs,
                             ReassembledDatagram& out) {
    ExpireOld(nowMs);
    if (piece.offset < 0 || piece.length < 0) return false;
    int end = piece.offset + piece.length;
    if (piece.more) {
        // Only the last fragment may end off an eight-byte boundary: IPv6 drops
        // such a fragment, the IPv4 stack cuts it back to the boundary.
        if (piece.ipv6 && (piece.length & 7) != 0) return false;
        end &= ~7;
    }
    if (end <= piece.offset && piece.more) return false;  // nothing left to add

    // Fragments of one IPv6 datagram may name different next headers, so the protocol is left out
    // of its key.
    Key key{piece.source, piece.destination, piece.identification,
            piece.ipv6 ? std::uint8_t{0} : piece.protocolNumber, piece.ipv6};
    std::uint16_t index = index_[Position(key)];
    // ExpireOld stops at the first slot not yet due: an IPv6 datagram 40 s old shields an IPv4 one
    // 35 s old behind it, so the slot found is checked itself.
    if (index != kNoSlot && nowMs - datagrams_[index].firstSeenMs >= TimeoutOf(datagrams_[index])) {
        Release(index);
        index = kNoSlot;
    }
    // Tested after the look-up, so an overlong piece also discards what its datagram had gathered.
    if (end > kMaxDatagramLength) {
        if (index != kNoSlot) Release(index);
        return false;
    }
    if (index == kNoSlot) index = Start(key, nowMs);
    Datagram& d = datagrams_[index];
    const int taken = Insert(d, piece, end);
    if (taken < 0) {
        Release(index);
        return false;
    }
    // A duplicate that is the last fragment may have just supplied the length, so it goes on to
    // the completeness test.
    if (taken == 0 && d.totalLength < 0) return false;
    if (d.totalLength < 0 || d.runCount != 1 || d.runs[0].begin != 0 ||
        d.runs[0].end != d.totalLength) {
        return false;
    }
    out.bytes = d.bytes;
    out.length = std::min(d.totalLength, kKeptBytes);
    out.protocolNumber = d.protocolNumber;
    out.direction = d.direction;
    Release(index);  // the bytes stay where they are until the slot is used again
    return true;
}

FragmentReassembly& EngineReassembly() {
    static FragmentReassembly reassembly;
    return reassembly;
}

}  // namespace vellox
