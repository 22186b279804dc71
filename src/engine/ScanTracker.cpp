/*
 * Finds port scans and address sweeps from single probes and the station's answers to them.
 * Segment keeps incoming probes in a hash table until a reset, an acceptance, an ICMP error or the
 * time limit settles them; closed and unanswered ones go to Observe. Observe collects recent
 * targets per source and, once a threshold is reached, turns the source into a Scan, which Publish
 * and End report. Expire, called with each frame's time before Segment or Refusal, times out
 * probes and ends quiet scans. These entry points take raw time and pass it through Steady; the
 * methods below them expect steady time.
 */
#include "engine/ScanTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <sys/mman.h>

#include "engine/TcpFlags.h"

namespace vellox {
namespace {

constexpr std::uint8_t kFin = kFlagFin;
constexpr std::uint8_t kSyn = kFlagSyn;
constexpr std::uint8_t kRst = kFlagRst;
constexpr std::uint8_t kPsh = kFlagPsh;
constexpr std::uint8_t kAck = kFlagAck;
constexpr std::uint8_t kUrg = kFlagUrg;
constexpr std::uint8_t kLowSix = 0x3F;  // ECE and CWR do not change a probe's kind
// Bounds the station list of a summary; InStep also takes a list of exactly this length as a full
// one.
constexpr std::size_t kKeptStations = 4;

// Sorts a segment by its flags after dropping the two upper bits: a SYN with ECE and CWR, 0xC2,
// becomes 0x02 and stays a Syn probe. PSH and URG beside SYN are tolerated, while SYN with FIN,
// RST or ACK is OtherFlags.
ScanKind KindOfProbe(std::uint8_t flags) {
    const std::uint8_t f = flags & kLowSix;
    if (f & kSyn) return f == kSyn || f == (kSyn | kPsh) || f == (kSyn | kUrg) ||
                                 f == (kSyn | kPsh | kUrg)
                             ? ScanKind::Syn
                             : ScanKind::OtherFlags;
    if (f == 0) return ScanKind::Null;
    if (f == kFin) return ScanKind::Fin;
    if (f == (kFin | kPsh | kUrg)) return ScanKind::Xmas;
    return ScanKind::OtherFlags;
}

const char* KindText(ScanKind kind) {
    switch (kind) {
        case ScanKind::Syn: return "SYN";
        case ScanKind::Fin: return "FIN";
        case ScanKind::Null: return "NULL";
        case ScanKind::Xmas: return "Xmas";
        case ScanKind::OtherFlags: return "odd flags";
        case ScanKind::Ack: return "ACK";
        case ScanKind::Udp: return "UDP";
        case ScanKind::IpProtocol: return "IP protocol";
        case ScanKind::Sctp: return "SCTP";
        case ScanKind::Count: break;
    }
    return "?";
}


}  // namespace

// Builds the one-line detail of a report. Probes for ports 22, 80 and 443 within 1200 ms, two of
// them unanswered, give "3 ports 22-443 (22, 80, 443) on ", the station's address, and "; SYN, 2
// filtered; 3 probes over 2 s (1.5/s); going on", provided firstPorts has room for all three.
std::string ScanDetailText(const ScanSummary& s) {
    const bool protocols = s.kind == ScanKind::IpProtocol;
    std::string text = std::to_string(s.ports) + (protocols ? " protocol" : " port") +
                       (s.ports == 1 ? " " : "s ");
    text += s.lowestPort == s.highestPort
                ? std::to_string(s.lowestPort)
                : std::to_string(s.lowestPort) + "-" + std::to_string(s.highestPort);
    text += " (";
    for (int i = 0; i < s.firstPortCount; ++i) {
        text += (i ? ", " : "") + std::to_string(s.firstPorts[i]);
    }
    text += s.ports > s.firstPortCount ? ", ...) on " : ") on ";
    for (std::size_t i = 0; i < s.stations.size(); ++i) {
        text += (i ? ", " : "") + s.stations[i].Text();
    }
    if (s.stationCount > static_cast<int>(s.stations.size())) text += ", ...";
    text += "; ";
    text += s.sweep ? "sweep, " : "";
    text += s.inStep ? "decoy or distributed, " : "";
    text += s.kind == ScanKind::Syn && s.connect ? "connect" : KindText(s.kind);
    text += s.unanswered > 0 ? ", " + std::to_string(s.unanswered) + " filtered" : "";
    // Rounded up and at least 1, so the rate never divides by zero: 0 ms gives 1 s, 1200 ms gives
    // 2 s.
    const std::int64_t seconds = std::max<std::int64_t>(1, (s.lastMs - s.startMs + 999) / 1000);
    char rate[64];
    std::snprintf(rate, sizeof rate, "; %d probes over %lld s (%.1f/s); ", s.probes,
                  static_cast<long long>(seconds), s.probes / static_cast<double>(seconds));
    text += rate;
    text += s.ended ? "ended" : "going on";
    return text;
}

namespace {

// The family goes into the hash because an IPv4 address padded with zeros can have the same
// sixteen bytes as an IPv6 one. Multiplication carries differences upwards, so the high bits are
// the well mixed ones, and the users of this value take their index from there.
std::uint64_t MixAddress(const IpAddress& address) {
    // Sixteen bytes (an IPv4 address's last twelve are 0).
    std::uint64_t high, low;
    std::memcpy(&high, address.bytes(), 8);
    std::memcpy(&low, address.bytes() + 8, 8);
    return (high ^ (low * 0xC2B2AE3D27D4EB4Full) ^ static_cast<std::uint64_t>(address.family())) *
           0x9E3779B97F4A7C15ull;
}

// Memory for a table looked up at random, in huge pages where the system
// has them: a flood of sources touches every part of it, and with small
// pages nearly every look-up would also miss the address cache. Mapped
// anonymously, so it starts as zeros the kernel gives only to the pages
// that are touched: a zero probe slot is a free one, and a quiet capture
// never pays for clearing megabytes it does not use.
template <class T>
std::unique_ptr<T[], ScanTracker::FreeMemory> LargeTable(std::size_t count) {
    constexpr std::size_t kHugePage = 2 << 20;
    // Rounded up to whole huge pages; FreeMemory keeps this size because munmap needs the length
    // again.
    const std::size_t bytes = (count * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    // One huge page more, so that a huge page's boundary can be chosen.
    void* mapped = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The table is then null, not an exception: Segment, Expire and SourceOf test for it and track
    // nothing.
    if (mapped == MAP_FAILED) return {nullptr, ScanTracker::FreeMemory{0}};
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // The surplus on both sides of the aligned block is given back. With 4 MiB wanted and a
    // mapping from 5 to 11 MiB, the block starts at 6, and 5 to 6 and 10 to 11 are unmapped.
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(mapped, aligned - start);
    if (aligned + bytes < start + bytes + kHugePage) {
        munmap(reinterpret_cast<void*>(aligned + bytes), start + kHugePage - aligned);
    }
    void* memory = reinterpret_cast<void*>(aligned);
    // Only advice, so its result is not looked at: without huge pages the memory works just as
    // well, in small ones.
    madvise(memory, bytes, MADV_HUGEPAGE);
    return {static_cast<T*>(memory), ScanTracker::FreeMemory{bytes}};
}

}  // namespace

std::size_t ScanTracker::MixedHash::operator()(const IpAddress& address) const {
    const std::uint64_t mixed = MixAddress(address);
    // Folds the well mixed upper half into the lower, since a hash map may pick its bucket by the
    // low bits.
    return static_cast<std::size_t>(mixed ^ mixed >> 32);
}

bool ScanTracker::SameAddress::operator()(const IpAddress& a, const IpAddress& b) const {
    std::uint64_t x[2], y[2];
    std::memcpy(x, a.bytes(), 16);
    std::memcpy(y, b.bytes(), 16);
    // Both halves are compared in one step without a branch between them; the family must match
    // too, as equal bytes can belong to different families.
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0 && a.family() == b.family();
}

void ScanTracker::FreeMemory::operator()(void* p) const {
    if (p != nullptr) munmap(p, bytes);
}

ScanTracker::ScanTracker(Report report)
    : report_(report),
      probes_(LargeTable<Probe>(kProbeSlots)),
      sourceSets_(kSourceSets),
      sources_(LargeTable<Source>(kMaxSources)) {
    // Zeros are free slots (liveIn 0, below every generation).
    static_assert(std::is_trivially_copyable_v<Probe>);
}

// Forgets everything without touching the large probe table: raising the generation makes each
// waiting probe's liveIn stale, which frees its slot. The sources are freed by zeroing their tags,
// and their records stay as they are until reused.
void ScanTracker::Clear() {
    if (++generation_ == 0) {  // wrapped: old generations could come back
        // Generation 0 cannot be used, because freed and untouched slots hold liveIn 0 and would
        // all count as waiting.
        std::fill(probes_.get(), probes_.get() + kProbeSlots, Probe{});
        generation_ = 1;
    }
    std::fill(sourceSets_.begin(), sourceSets_.end(), SourceSet{});
    liveSources_ = 0;
    scans_.clear();
    lastSweepMs_ = 0;
    // The next time is taken as it comes, even when it lies before those seen so far, as in an
    // older capture file.
    latestMs_ = INT64_MIN;
    backwardsMs_ = 0;
}

bool ScanTracker::Waiting(const Probe& p) const { return p.liveIn == generation_; }

bool ScanTracker::Same(const Probe& p, const IpAddress& peer, int peerPort, int stationPort) const {
    return Waiting(p) && p.peerPort == peerPort && p.stationPort == stationPort &&
           SameAddress{}(p.peer, peer);
}

// Gives the single slot where this connection's probe can lie; there is no search for another, so
// two connections with the same hash displace each other and callers must check Same. Both
// directions have to pass the peer first and the station's port last. The mask needs kProbeSlots
// to be a power of two.
ScanTracker::Probe& ScanTracker::SlotOf(const IpAddress& peer, int peerPort, int stationPort) {
    std::uint64_t hash = MixAddress(peer);
    hash ^= std::uint64_t(peerPort) << 16 | std::uint64_t(stationPort);
    hash *= 0xFF51AFD7ED558CCDull;
    return probes_[(hash >> 40) & (kProbeSlots - 1)];
}

// Turns frame time into a time that never falls. If 10000 was the latest and 7000 arrives,
// backwardsMs_ becomes 3000 and 10000 is returned; a following 7500 gives 10500. Passing the same
// raw time twice, as Expire and then Segment do for one frame, gives the same result, but a steady
// time must not be passed in again, or the offset would be added twice.
std::int64_t ScanTracker::Steady(std::int64_t nowMs) {
    nowMs += backwardsMs_;
    if (nowMs < latestMs_) {
        backwardsMs_ += latestMs_ - nowMs;
        nowMs = latestMs_;
    }
    latestMs_ = nowMs;
    return nowMs;
}

void ScanTracker::Segment(const TransportRecord& r, std::int64_t nowMs,
                          const ScanSettings& settings, ReportTarget& target) {
    if (!probes_) return;  // no memory for the tables: nothing is tracked
    nowMs = Steady(nowMs);
    const std::uint8_t f = r.tcpFlags;
    if (r.direction == Incoming) {
        // Segments with ACK are known by their answer; resets are no probes.
        if (f & (kAck | kRst)) return;
        Probe& p = SlotOf(r.sourceAddress, r.sourcePort, r.destinationPort);
        // The slot keeps the time of the first sending, so repeats do not prolong the wait for an
        // answer.
        if (Same(p, r.sourceAddress, r.sourcePort, r.destinationPort)) return;  // resent
        // The slot is about to be overwritten. A request that has waited long enough is counted as
        // unanswered now; a younger probe, or one of another kind, is dropped without being
        // counted.
        if (Waiting(p) && p.kind == ScanKind::Syn && nowMs - p.atMs >= kAnswerWaitMs) {
            p.liveIn = 0;  // its time was up before the sweep came to it
            Observe(p.peer, p.peerPort, p.station, p.stationPort, p.kind, true, nowMs, settings,
                    target);
        }
        p = Probe{r.sourceAddress,
                  r.destinationAddress,
                  static_cast<std::uint16_t>(r.sourcePort),
                  static_cast<std::uint16_t>(r.destinationPort),
                  nowMs,
                  KindOfProbe(f),
                  generation_};
        return;
    }
    if (r.direction != Outgoing) return;
    if (f & kRst) {
        // The station is the sender here, so source and destination are swapped to find the probe
        // being answered.
        Probe& p = SlotOf(r.destinationAddress, r.destinationPort, r.sourcePort);
        if (Same(p, r.destinationAddress, r.destinationPort, r.sourcePort)) {
            p.liveIn = 0;
            // A reset means a closed port: the probe was answered and counts under the kind it was
            // stored with.
            Observe(r.destinationAddress, r.destinationPort, r.sourceAddress, r.sourcePort,
                    p.kind, false, nowMs, settings, target);
        } else if (!(f & kAck)) {
            // TCP resets a segment that carried ACK with a reset that has no ACK flag itself.
            // Without a stored probe, such a reset therefore points to an incoming ACK segment
            // that belonged to no connection.
            Observe(r.destinationAddress, r.destinationPort, r.sourceAddress, r.sourcePort,
                    ScanKind::Ack, false, nowMs, settings, target);
        }
        return;
    }
    if ((f & (kSyn | kAck)) == (kSyn | kAck)) {
        Probe& p = SlotOf(r.destinationAddress, r.destinationPort, r.sourcePort);
        // The port is open and the request was accepted, so the probe is freed without being
        // observed; accepted connections do not count towards a scan.
        if (Same(p, r.destinationAddress, r.destinationPort, r.sourcePort)) p.liveIn = 0;
    }
}

void ScanTracker::Refusal(const TransportRecord& q, std::int64_t nowMs,
                          const ScanSettings& settings, ReportTarget& target) {
    constexpr std::uint8_t kIpProtocolTcp = 6;
    constexpr std::uint8_t kIpProtocolUdp = 17;
    constexpr int kFirstWellKnownAnswerPort = 1024;  // below: a service's port
    constexpr int kFirstEphemeralPort = 32768;        // the kernel's default range
    constexpr std::uint8_t kIpProtocolSctp = 132;
    if (q.quotedProtocol == kIpProtocolSctp) {
        // The association was turned away at a closed port or by a missing protocol; the other
        // refusals count as filtered. SCTP is handled ahead of the protocol test below, so a
        // station without SCTP still gives an SCTP scan.
        const bool closed = q.refusal == RefusalAbort || q.refusal == RefusalPortUnreachable ||
                            q.refusal == RefusalProtocolUnreachable;
        Observe(q.sourceAddress, q.sourcePort, q.destinationAddress, q.destinationPort,
                ScanKind::Sctp, !closed, Steady(nowMs), settings, target);
        return;
    }
    if (q.refusal == RefusalProtocolUnreachable) {
        // The quoted protocol number takes the place of the port from here on, so thresholds,
        // ranges and port lists of such a scan speak of protocols.
        Observe(q.sourceAddress, q.sourcePort, q.destinationAddress, q.quotedProtocol,
                ScanKind::IpProtocol, false, Steady(nowMs), settings, target);
        return;
    }
    if (q.quotedProtocol == kIpProtocolUdp) {
        // Looks like a service's late answer to a port the station has closed since, for example
        // from port 53 to port 40000, and not like a probe.
        if (q.sourcePort < kFirstWellKnownAnswerPort && q.destinationPort >= kFirstEphemeralPort) {
            return;
        }
        Observe(q.sourceAddress, q.sourcePort, q.destinationAddress, q.destinationPort,
                ScanKind::Udp, q.refusal != RefusalPortUnreachable, Steady(nowMs), settings,
                target);
        return;
    }
    if (q.quotedProtocol != kIpProtocolTcp || !probes_) return;
    // TCP refusals count as filtered whatever the error says. The stored probe is preferred as it
    // shows all flags, and it is freed here so that Expire does not count it a second time;
    // failing that, the quoted flags tell the kind.
    nowMs = Steady(nowMs);
    Probe& p = SlotOf(q.sourceAddress, q.sourcePort, q.destinationPort);
    ScanKind kind;
    if (Same(p, q.sourceAddress, q.sourcePort, q.destinationPort)) {
        kind = p.kind;
        p.liveIn = 0;
    } else if (q.flagsQuoted && !(q.tcpFlags & kRst)) {
        kind = q.tcpFlags & kAck ? ScanKind::Ack : KindOfProbe(q.tcpFlags);
    } else {
        return;  // neither a probe seen nor one the error shows
    }
    Observe(q.sourceAddress, q.sourcePort, q.destinationAddress, q.destinationPort, kind, true,
            nowMs, settings, target);
}

// Takes in one settled probe. A source with a running scan only adds to it; for another, the probe
// joins its recent targets, and the source becomes a scan when these cover enough ports, or enough
// station addresses on this probe's port. nowMs must be steady time.
void ScanTracker::Observe(const IpAddress& peer, int peerPort, const IpAddress& station,
                          int port, ScanKind kind, bool unanswered, std::int64_t nowMs,
                          const ScanSettings& settings, ReportTarget& target) {
    if (auto scan = scans_.find(peer); scan != scans_.end()) {
        Scan& known = scan->second;
        AddToScan(known, peerPort, station, port, kind, unanswered, nowMs);
        // A growing scan's record is brought up to date now and then.
        if (known.summary.ports > known.recordedPorts && nowMs - known.recordedMs >= kUpdateMs) {
            Publish(known, nowMs, target);
        }
        return;
    }
    std::size_t way = 0;
    Source* slot = SourceOf(peer, nowMs, settings, way);
    if (slot == nullptr) return;
    Source& source = *slot;
    // What is older than the window no longer counts.
    int kept = 0;
    for (int i = 0; i < source.count; ++i) {
        // Compacts in place and keeps the order, so recent[0] stays the oldest entry and can give
        // a new scan its start time.
        if (nowMs - source.recent[i].atMs < settings.windowMs) source.recent[kept++] = source.recent[i];
    }
    source.count = kept;
    bool known = false;
    for (int i = 0; i < source.count && !known; ++i) {
        // A target is one port on one station address. Trying it again adds no entry and does not
        // renew the time of the first.
        known = source.recent[i].port == port && SameAddress{}(source.recent[i].station, station);
    }
    if (!known) {
        if (source.count == kRecentSlots) {
            // When full, the oldest entry makes room, and the rest keep their order.
            std::move(source.recent.begin() + 1, source.recent.end(), source.recent.begin());
            --source.count;
        }
        source.recent[source.count++] =
            Seen{nowMs, station, static_cast<std::uint16_t>(port),
                 static_cast<std::uint16_t>(peerPort), kind, unanswered};
    }
    // Copies what SourceOf needs to choose a way to reuse, so that it can rank a set without
    // reading the large source records.
    SourceSet& set = sourceSets_[way / kSourceWays];
    set.lastMs[way % kSourceWays] = static_cast<std::uint32_t>(nowMs);
    set.count[way % kSourceWays] = static_cast<std::uint8_t>(source.count);
    int ports = 0;
    int addressesOnPort = 0;
    // Counts distinct ports, and distinct addresses on this probe's port only. With station A on
    // 22, B on 22 and A on 80, a probe for 22 finds two ports and two addresses.
    for (int i = 0; i < source.count; ++i) {
        bool earlierPort = false;
        bool earlierAddress = false;
        for (int j = 0; j < i; ++j) {
            earlierPort = earlierPort || source.recent[j].port == source.recent[i].port;
            earlierAddress = earlierAddress ||
                             (source.recent[j].port == port &&
                              SameAddress{}(source.recent[j].station, source.recent[i].station));
        }
        ports += !earlierPort;
        addressesOnPort += source.recent[i].port == port && !earlierAddress;
    }
    // No more than kRecentSlots targets are remembered, so a higher threshold could never be
    // reached; below 2, a single probe would be a scan.
    const int portThreshold = std::clamp(settings.ports, 2, kRecentSlots);
    const int addressThreshold = std::clamp(settings.addresses, 2, kRecentSlots);
    if (ports < portThreshold && addressesOnPort < addressThreshold) return;

    if (scans_.size() >= kMaxScans) {
        // At the limit, the scan without a probe for the longest time is ended and reported to
        // make room.
        auto quietest = std::min_element(scans_.begin(), scans_.end(), [](const auto& a,
                                                                           const auto& b) {
            return a.second.summary.lastMs < b.second.summary.lastMs;
        });
        End(quietest, target);
    }
    Scan& scan = scans_[peer];
    scan.ports = std::make_unique<std::bitset<65536>>();
    scan.unansweredPorts = std::make_unique<std::bitset<65536>>();
    scan.summary.source = peer;
    scan.summary.startMs = source.recent[0].atMs;
    // When both thresholds are reached, it counts as a port scan.
    scan.summary.sweep = ports < portThreshold;
    for (int i = 0; i < source.count; ++i) {
        const Seen& seen = source.recent[i];
        AddToScan(scan, seen.peerPort, seen.station, seen.port, seen.kind, seen.unanswered,
                  seen.atMs);
    }
    // From now on scans_ holds this source, and Observe finds it there first. The way may be freed
    // only after its entries were copied into the scan.
    FreeSource(way);
    // Before Publish, so that the scan's first record already carries the mark.
    MarkInStep(scan, nowMs, target);
    Publish(scan, nowMs, target);
}

namespace {

// Sources in step begin within kInStepMs of each other and take the same
// first ports in the same order, or, sweeping one port, the same first
// station addresses in the same order.
bool InStep(const ScanSummary& a, const ScanSummary& b, std::int64_t withinMs) {
    if (a.sweep != b.sweep || std::abs(a.startMs - b.startMs) > withinMs) return false;
    if (a.sweep) {
        return a.lowestPort == b.lowestPort && a.stations.size() == kKeptStations &&
               a.stations == b.stations;
    }
    // Only full lists are compared: a few common ports at the start would match between unrelated
    // sources.
    const auto full = static_cast<int>(a.firstPorts.size());
    return a.firstPortCount == full && b.firstPortCount == full && a.firstPorts == b.firstPorts;
}

}  // namespace

void ScanTracker::MarkInStep(Scan& scan, std::int64_t nowMs, ReportTarget& target) {
    for (auto& [source, other] : scans_) {
        if (&other == &scan || !InStep(scan.summary, other.summary, kInStepMs)) continue;
        scan.summary.inStep = true;
        if (other.summary.inStep) continue;
        // The one found first was reported unmarked: its record is brought
        // up to date now rather than at its next update.
        other.summary.inStep = true;
        Publish(other, nowMs, target);
    }
}

void ScanTracker::Publish(Scan& scan, std::int64_t nowMs, ReportTarget& target) {
    // Reports carry the clock of the frames, so the offset added by Steady is taken off again; the
    // update interval is measured in steady time.
    scan.summary.recordMs = nowMs - backwardsMs_;
    scan.recordedMs = nowMs;
    scan.recordedPorts = scan.summary.ports;
    // While Expire works through its unanswered probes, only the source is noted. Expire reports
    // the scan afterwards, with all of those probes in it.
    if (foundScans_ != nullptr) {
        foundScans_->push_back(scan.summary.source);
    } else {
        report_(scan.summary, target);
    }
}

void ScanTracker::AddToScan(Scan& scan, int peerPort, const IpAddress& station, int port,
                            ScanKind kind, bool unanswered, std::int64_t nowMs) {
    ScanSummary& s = scan.summary;
    if (kind == ScanKind::Syn) {
        // A negative lastPeerPort means no SYN came before, so the first one has nothing to be
        // compared with.
        if (scan.lastPeerPort >= 0) {
            ++scan.laterSyns;
            scan.newSourcePorts += peerPort != scan.lastPeerPort;
        }
        scan.lastPeerPort = peerPort;
    }
    if (!scan.ports->test(static_cast<std::size_t>(port))) {
        scan.ports->set(static_cast<std::size_t>(port));
        s.lowestPort = s.ports == 0 ? port : std::min(s.lowestPort, port);
        s.highestPort = std::max(s.highestPort, port);
        if (s.firstPortCount < static_cast<int>(s.firstPorts.size())) {
            s.firstPorts[s.firstPortCount++] = port;
        }
        ++s.ports;
    }
    if (std::find(s.stations.begin(), s.stations.end(), station) == s.stations.end()) {
        // Beyond the first few, a station address is counted once per scan
        // at most as long as the few kept do not hold it.
        if (s.stations.size() < kKeptStations) s.stations.push_back(station);
        ++s.stationCount;
    }
    ++s.probes;
    // Each port counts as filtered once, however many of its probes went unanswered.
    if (unanswered && !scan.unansweredPorts->test(static_cast<std::size_t>(port))) {
        scan.unansweredPorts->set(static_cast<std::size_t>(port));
        ++s.unanswered;
    }
    ++scan.kinds[static_cast<int>(kind)];
    // The kind seen most often names the scan and may change as it goes on; on a tie the kind with
    // the lower value wins.
    s.kind = static_cast<ScanKind>(std::max_element(scan.kinds.begin(), scan.kinds.end()) -
                                   scan.kinds.begin());
    // A connect call normally takes a new source port each time, while a tool sending raw SYNs can
    // stay on one. Of 10 SYNs, 9 are later ones: 5 port changes make a connect scan (10 > 9), 4 do
    // not (8 > 9).
    s.connect = scan.newSourcePorts * 2 > scan.laterSyns;
    s.lastMs = std::max(s.lastMs, nowMs);
}

// Finds the source's record or takes one over within the one set its hash allows, so the cost
// stays fixed even in a flood of sources. A new record starts empty; way tells the caller its
// place in the table.
ScanTracker::Source* ScanTracker::SourceOf(const IpAddress& peer, std::int64_t nowMs,
                                           const ScanSettings& settings, std::size_t& way) {
    if (!sources_) return nullptr;
    const std::uint64_t mixed = MixAddress(peer);
    const std::size_t first = ((mixed >> 54) & (kSourceSets - 1)) * kSourceWays;
    // The lowest bit is set because tag 0 marks a free way. Tags of different addresses can be
    // equal, so the address itself is compared as well.
    const auto tag = static_cast<std::uint32_t>(mixed >> 16) | 1;
    SourceSet& set = sourceSets_[first / kSourceWays];
    for (std::size_t i = 0; i < kSourceWays; ++i) {
        if (set.tag[i] == tag && SameAddress{}(sources_[first + i].peer, peer)) {
            way = first + i;
            return &sources_[first + i];
        }
    }
    // A free way, else the one with the fewest probes still in the window,
    // the longest quiet of those.
    const auto now = static_cast<std::uint32_t>(nowMs);
    std::size_t chosen = 0;
    std::uint64_t lowest = UINT64_MAX;
    for (std::size_t n = 0; n < kSourceWays; ++n) {
        const std::size_t i = (set.hand + n) % kSourceWays;
        if (set.tag[i] == 0) {
            chosen = i;
            break;
        }
        // Unsigned subtraction stays right when the 32-bit milliseconds wrap: from 4294967290 to 4
        // it gives 10.
        const std::uint32_t quiet = now - set.lastMs[i];
        const std::uint64_t probes = quiet >= settings.windowMs ? 0 : set.count[i];
        // The lowest rank is replaced. The probe count fills the upper half and decides first: one
        // probe 5 ms ago goes before two probes 900 ms ago. Among equal counts, a longer quiet
        // gives the smaller lower half.
        const std::uint64_t rank = probes << 32 | (UINT32_MAX - quiet);
        if (rank < lowest) {
            lowest = rank;
            chosen = i;
        }
    }
    // The next search begins behind this way, so that equal ranks take turns.
    set.hand = static_cast<std::uint8_t>((chosen + 1) % kSourceWays);
    // Taking over a used way replaces one source by another and leaves the count unchanged.
    if (set.tag[chosen] == 0) ++liveSources_;
    set.tag[chosen] = tag;
    way = first + chosen;
    Source& source = sources_[way];
    source.peer = peer;
    source.count = 0;
    return &source;
}

void ScanTracker::FreeSource(std::size_t way) {
    sourceSets_[way / kSourceWays].tag[way % kSourceWays] = 0;
    --liveSources_;
}

void ScanTracker::End(std::unordered_map<IpAddress, Scan, MixedHash, SameAddress>::iterator scan,
                      ReportTarget& target) {
    // Copied because erasing destroys the scan; the iterator is invalid afterwards, so callers
    // must fetch the next one before.
    ScanSummary summary = scan->second.summary;
    summary.ended = true;
    // The end is dated to the last probe, not to the moment the silence was noticed.
    summary.recordMs = summary.lastMs - backwardsMs_;
    scans_.erase(scan);
    report_(summary, target);
}

void ScanTracker::Expire(std::int64_t nowMs, const ScanSettings& settings,
                         ReportTarget& target) {
    nowMs = Steady(nowMs);
    // The walk covers the whole probe table, so it is made at most once per second. A probe can
    // thus outstay kAnswerWaitMs, which is why Segment checks the age itself.
    if (nowMs - lastSweepMs_ < 1000) return;
    lastSweepMs_ = nowMs;
    // Unanswered requests in the order they came, and a scan they make
    // reported once all of them are in it.
    std::vector<Probe> unanswered;
    for (std::size_t i = 0; probes_ && i < kProbeSlots; ++i) {
        Probe& p = probes_[i];
        if (!Waiting(p) || nowMs - p.atMs < kAnswerWaitMs) continue;
        p.liveIn = 0;
        // Only a connection request left unanswered tells of a firewall; the
        // other probes get no answer from an open port either.
        if (p.kind == ScanKind::Syn) unanswered.push_back(p);
    }
    // The table is in hash order; sorting restores the order of arrival, on which the first ports
    // and the comparison in InStep depend.
    std::sort(unanswered.begin(), unanswered.end(),
              [](const Probe& a, const Probe& b) { return a.atMs < b.atMs; });
    std::vector<IpAddress> found;
    foundScans_ = &found;
    for (const Probe& p : unanswered) {
        Observe(p.peer, p.peerPort, p.station, p.stationPort, p.kind, true, nowMs, settings,
                    target);
    }
    foundScans_ = nullptr;
    for (auto at = found.begin(); at != found.end(); ++at) {
        const IpAddress& source = *at;
        if (std::find(found.begin(), at, source) != at) continue;  // found and then marked
        // The scan may be gone already, if a later probe in the same pass made Observe end it to
        // keep within kMaxScans.
        auto scan = scans_.find(source);
        if (scan != scans_.end()) report_(scan->second.summary, target);
    }
    for (auto scan = scans_.begin(); scan != scans_.end();) {
        // Fetched first, as End erases the current entry; erasing from an unordered_map leaves
        // iterators to other entries valid.
        auto next = std::next(scan);
        if (nowMs - scan->second.summary.lastMs >= settings.windowMs) End(scan, target);
        scan = next;
    }
}

}  // namespace vellox
