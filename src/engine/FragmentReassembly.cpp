#include "engine/FragmentReassembly.h"

#include <algorithm>
#include <cstring>

namespace vellox {
namespace {

// What a datagram in progress costs beside its ranges and bytes: its table
// entry and its places in the two age lists, with the allocator's headers.
constexpr std::size_t kDatagramOverhead = 256;

}  // namespace

std::size_t FragmentReassembly::KeyHash::operator()(const Key& key) const {
    std::uint64_t hash = key.source.Hash() * 0x9E3779B97F4A7C15ull;
    hash ^= key.destination.Hash() + 0x632BE59BD9B4E019ull + (hash << 6) + (hash >> 2);
    hash ^= (std::uint64_t{key.identification} << 9) ^ (std::uint64_t{key.protocol} << 1) ^
            key.ipv6;
    return static_cast<std::size_t>(hash * 0xFF51AFD7ED558CCDull);
}

FragmentReassembly::FragmentReassembly(std::size_t budgetBytes) : budget_(budgetBytes) {}

void FragmentReassembly::Clear() {
    datagrams_.clear();
    ages_[0].clear();
    ages_[1].clear();
    sources_.clear();
    charged_ = 0;
}

std::size_t FragmentReassembly::CostOf(const Datagram& d) {
    return kDatagramOverhead + d.runs.capacity() * sizeof(Run) + d.bytes.capacity();
}

void FragmentReassembly::Release(Table::iterator it) {
    const Key& key = it->first;
    Datagram& d = it->second;
    ages_[key.ipv6].erase(d.age);
    auto source = sources_.find(key.source);
    source->second.datagrams.erase(d.ofSource);
    source->second.bytes -= d.charged;
    charged_ -= d.charged;
    if (source->second.datagrams.empty()) sources_.erase(source);
    datagrams_.erase(it);
}

void FragmentReassembly::ExpireOld(std::int64_t nowMs) {
    for (int family = 0; family < 2; ++family) {
        const std::int64_t timeout = family ? kIpv6TimeoutMs : kIpv4TimeoutMs;
        while (!ages_[family].empty()) {
            auto oldest = datagrams_.find(ages_[family].front());
            if (nowMs - oldest->second.firstSeenMs < timeout) break;
            Release(oldest);
        }
    }
}

FragmentReassembly::Table::iterator FragmentReassembly::Start(const Key& key, std::int64_t nowMs) {
    auto it = datagrams_.try_emplace(key).first;
    Datagram& d = it->second;
    d.firstSeenMs = nowMs;
    ages_[key.ipv6].push_back(key);
    d.age = std::prev(ages_[key.ipv6].end());
    SourceUse& source = sources_[key.source];
    source.datagrams.push_back(key);
    d.ofSource = std::prev(source.datagrams.end());
    return it;
}

bool FragmentReassembly::Charge(Table::iterator it) {
    Datagram& d = it->second;
    const std::size_t cost = CostOf(d);
    SourceUse& source = sources_[it->first.source];
    const std::size_t share = budget_ / kSourceShareDivisor;
    // Over its share, the source's own oldest datagrams give way to this one.
    while (source.bytes - d.charged + cost > share && source.datagrams.front() != it->first) {
        Release(datagrams_.find(source.datagrams.front()));
    }
    // A new datagram may take the budget up to seven eighths: the rest is
    // kept so that datagrams in progress can grow while others flood.
    const std::size_t limit = d.charged == 0 ? budget_ - budget_ / 8 : budget_;
    if (source.bytes - d.charged + cost > share || charged_ - d.charged + cost > limit) {
        return false;
    }
    source.bytes += cost - d.charged;
    charged_ += cost - d.charged;
    d.charged = cost;
    return true;
}

int FragmentReassembly::Insert(Datagram& d, const FragmentPiece& piece, int end) {
    const int begin = piece.offset;
    std::vector<Run>& runs = d.runs;
    if (!piece.more) {
        if (d.totalLength >= 0 && d.totalLength != end) return -1;
        if (!runs.empty() && runs.back().end > end) return -1;
    } else if (d.totalLength >= 0 && end > d.totalLength) {
        return -1;
    }
    // Where the piece goes: after every run that ends before it begins.
    auto at = std::partition_point(runs.begin(), runs.end(),
                                   [begin](const Run& run) { return run.end < begin; });
    if (at != runs.end() && at->begin <= begin && end <= at->end) {
        // Within one run already received. The end still counts when it is the last.
        if (!piece.more) d.totalLength = end;
        return 0;
    }
    // Any other contact with a run that is not merely touching is an overlap.
    for (auto i = at; i != runs.end() && i->begin <= end; ++i) {
        const bool touches = i->end == begin || i->begin == end;
        if (!touches) return -1;
    }
    // Merge with the runs it touches on either side.
    auto last = at;  // one past the runs it merges with
    int newBegin = begin;
    int newEnd = end;
    if (last != runs.end() && last->end == begin) {
        newBegin = last->begin;
        ++last;
    }
    if (last != runs.end() && last->begin == end) {
        newEnd = last->end;
        ++last;
    }
    if (at == last) {
        runs.insert(at, Run{newBegin, newEnd});
    } else {
        *at = Run{newBegin, newEnd};
        runs.erase(at + 1, last);
    }

    if (begin < kKeptBytes) {
        const int keptEnd = std::min(end, kKeptBytes);
        if (static_cast<int>(d.bytes.size()) < keptEnd) d.bytes.resize(keptEnd);
        std::memcpy(d.bytes.data() + begin, piece.bytes, static_cast<std::size_t>(keptEnd - begin));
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

    Key key{piece.source, piece.destination, piece.identification,
            piece.ipv6 ? std::uint8_t{0} : piece.protocolNumber, piece.ipv6};
    auto it = datagrams_.find(key);
    if (it != datagrams_.end() &&
        nowMs - it->second.firstSeenMs >= (key.ipv6 ? kIpv6TimeoutMs : kIpv4TimeoutMs)) {
        Release(it);
        it = datagrams_.end();
    }
    if (end > kMaxDatagramLength) {
        if (it != datagrams_.end()) Release(it);
        return false;
    }
    if (it == datagrams_.end()) it = Start(key, nowMs);
    Datagram& d = it->second;
    const int taken = Insert(d, piece, end);
    if (taken < 0 || (taken > 0 && !Charge(it))) {
        Release(it);
        return false;
    }
    if (d.totalLength < 0 || d.runs.size() != 1 || d.runs[0].begin != 0 ||
        d.runs[0].end != d.totalLength) {
        return false;
    }
    completed_.swap(d.bytes);
    out.bytes = completed_.data();
    out.length = std::min(d.totalLength, kKeptBytes);
    out.protocolNumber = d.protocolNumber;
    out.direction = d.direction;
    Release(it);
    return true;
}

FragmentReassembly& EngineReassembly() {
    static FragmentReassembly reassembly;
    return reassembly;
}

}  // namespace vellox
