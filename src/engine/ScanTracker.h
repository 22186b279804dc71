#pragma once
// Scan tracking beside the refused-connection rule: per source, over a
// sliding window, the probes the station answered with a reset and the
// connection requests it left unanswered (a firewall that drops them). Past
// a threshold of distinct ports, or of station addresses on one port, the
// source's scan gets one record when it is found, an update at most every
// kUpdateMs while it covers more ports, and a final one when it ends (no
// probe for the window).
//
// Which probes count, and their kind:
// - a request (SYN without ACK, RST or FIN) answered by a reset, or by
//   nothing within kAnswerWaitMs: SYN, or connect when most of a scan's
//   requests come from a source port other than the one before (each
//   connect() gets an ephemeral port of its own; a scanner that forges its
//   requests keeps one port and changes it only for a retry);
// - a segment without ACK and SYN answered by a reset: FIN, NULL, Xmas
//   (FIN+PSH+URG) or other flags;
// - a reset without ACK from the station that answers no recorded probe:
//   the answer to a segment with ACK and no connection, ACK (an ACK,
//   Window or Maimon scan);
// - a TCP probe answered by an ICMP or ICMPv6 unreachable error (port,
//   host or administratively prohibited: a firewall that rejects), counted
//   filtered at once; the error quotes the probe, which names the request
//   it answers or, with its flags quoted, the kind of probe;
// - a UDP datagram answered by an ICMP or ICMPv6 port unreachable (closed)
//   or another unreachable error (filtered): UDP. A datagram from a
//   well-known port to an ephemeral one is taken for a late answer to the
//   station's own request (a resolver that gave up) and not counted;
// - a datagram of a protocol the station refused with protocol unreachable:
//   IP protocol, the protocol's number counted as its port;
// - an SCTP packet answered by an ABORT, or by any of those errors (a
//   station without SCTP refuses the protocol): SCTP.
// An acceptance (SYN+ACK) takes the probe off: open ports are not counted.
//
// Scans of several sources whose first ports are the same, in the same
// order, begun within kInStepMs of each other are told as decoy or
// distributed: a scanner that hides among forged sources sends each probe
// from all of them at once, and a scanner picks its own order of ports.
// Sweeps of one port are in step by the order of their first station
// addresses. The scan found first gets a marked record as soon as another
// joins it.
//
// Memory is fixed when the tracker is made: a direct-mapped probe table
// (a newer probe takes an older one's place), a set-associative table of
// sources below the threshold (a new source takes the place in its set of
// the one with the fewest probes in the window, the longest quiet among
// them, so that forged sources of one probe each only displace each other)
// and a bounded table of scans with a bitmap of ports each (when full, the
// longest quiet one ends). Nothing is allocated for a source below the
// threshold: a flood of new sources costs a frame what one source does.
#include <array>
#include <bitset>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/FrameRecords.h"
#include "engine/ReportTarget.h"
#include "platform/IpAddress.h"

namespace vellox {

enum class ScanKind : std::uint8_t {
    Syn, Fin, Null, Xmas, OtherFlags, Ack, Udp, IpProtocol, Sctp, Count
};

struct ScanSettings {
    std::int64_t windowMs = 60000;
    int ports = 5;      // distinct station ports in the window
    int addresses = 5;  // distinct station addresses on one port in the window
};

// One scan as its record tells it.
struct ScanSummary {
    IpAddress source;
    ScanKind kind = ScanKind::Syn;  // the kind of most of its probes
    bool sweep = false;             // one port over several station addresses
    bool connect = false;           // SYN probes, most from a new source port
    bool inStep = false;            // decoy or distributed: other sources in step
    int ports = 0;                  // distinct station ports
    int lowestPort = 0;
    int highestPort = 0;
    std::array<int, 5> firstPorts{};  // in the order first probed
    int firstPortCount = 0;
    std::vector<IpAddress> stations;  // the first few station addresses
    int stationCount = 0;
    int probes = 0;
    int unanswered = 0;    // ports filtered: requests left unanswered or rejected by ICMP
    std::int64_t startMs = 0;
    std::int64_t lastMs = 0;
    // When the record is made, on the clock the tracker was given: the
    // probe that made the scan, or the last probe of an ended one.
    std::int64_t recordMs = 0;
    bool ended = false;
};

// The text after "Ports: " of a scan's record.
std::string ScanDetailText(const ScanSummary& scan);

class ScanTracker {
  public:
    static constexpr std::size_t kProbeSlots = 65536;
    static constexpr std::size_t kSourceWays = 16;
    static constexpr std::size_t kSourceSets = 1024;
    static constexpr std::size_t kMaxSources = kSourceWays * kSourceSets;
    static constexpr std::size_t kMaxScans = 256;
    static constexpr int kRecentSlots = 16;  // the thresholds' upper bound
    static constexpr std::int64_t kAnswerWaitMs = 3000;
    static constexpr std::int64_t kUpdateMs = 10000;
    static constexpr std::int64_t kInStepMs = 1000;

    using Report = void (*)(const ScanSummary& scan, ReportTarget& target);

    explicit ScanTracker(Report report);

    // Times are milliseconds of the wall clock (frames' arrival times); a
    // clock set back is taken up so that the tracker's time never runs back.
    // One TCP segment to or from the station.
    void Segment(const TransportRecord& r, std::int64_t nowMs, const ScanSettings& settings,
                 ReportTarget& target);
    // One ICMP or ICMPv6 error of the station: the datagram it quotes.
    void Refusal(const TransportRecord& quoted, std::int64_t nowMs, const ScanSettings& settings,
                 ReportTarget& target);
    // Unanswered requests older than the wait count; scans quiet for the
    // window end. Cheap unless a second has passed since the last sweep.
    void Expire(std::int64_t nowMs, const ScanSettings& settings, ReportTarget& target);
    void Clear();

    std::size_t Sources() const { return liveSources_; }
    std::size_t Scans() const { return scans_.size(); }

  private:
    struct Probe {
        IpAddress peer;
        IpAddress station;
        std::uint16_t peerPort = 0;
        std::uint16_t stationPort = 0;
        std::int64_t atMs = 0;
        ScanKind kind = ScanKind::Syn;
        std::uint32_t liveIn = 0;  // the generation it is waiting in; 0: none
    };
    // A probe of a source below the threshold; 32 bytes, so that a source's
    // first probes share its cache lines.
    struct Seen {
        std::int64_t atMs;
        IpAddress station;
        std::uint16_t port;
        std::uint16_t peerPort;
        ScanKind kind;
        bool unanswered;
    };
    // Aligned so that the address, the count and the first probe share a line.
    struct alignas(64) Source {
        IpAddress peer;
        int count;
        std::array<Seen, kRecentSlots> recent;
    };
    // One set of the source table: a tag of each way's address (0: free),
    // when it last had a probe and how many probes it holds, read together
    // before any way's source is.
    struct alignas(64) SourceSet {
        std::array<std::uint32_t, kSourceWays> tag;
        std::array<std::uint32_t, kSourceWays> lastMs;  // the low 32 bits
        std::array<std::uint8_t, kSourceWays> count;
        // Where the search for a way to take begins: the one after the last
        // taken, so that among equals (a burst within one millisecond) the
        // longest held gives way, not always the same one.
        std::uint8_t hand;
    };
  public:
    // Gives back a table's mapping.
    struct FreeMemory {
        std::size_t bytes = 0;
        void operator()(void* p) const;
    };

  private:
    // The address's bytes mixed by two multiplications: cheaper than its
    // own hash, which goes byte by byte.
    struct MixedHash {
        std::size_t operator()(const IpAddress& address) const;
    };
    // Equality in two words, without a call to memcmp.
    struct SameAddress {
        bool operator()(const IpAddress& a, const IpAddress& b) const;
    };
    struct Scan {
        ScanSummary summary;
        std::unique_ptr<std::bitset<65536>> ports;
        std::unique_ptr<std::bitset<65536>> unansweredPorts;
        std::array<int, static_cast<int>(ScanKind::Count)> kinds{};
        std::uint16_t sweepPort = 0;
        // SYN probes after the first, and those from a source port other
        // than the probe's before.
        int laterSyns = 0;
        int newSourcePorts = 0;
        int lastPeerPort = -1;
        std::int64_t recordedMs = 0;  // when its last record was made
        int recordedPorts = 0;        // the ports that record counted
    };

    Probe& SlotOf(const IpAddress& peer, int peerPort, int stationPort);
    bool Waiting(const Probe& p) const;
    bool Same(const Probe& p, const IpAddress& peer, int peerPort, int stationPort) const;
    void Observe(const IpAddress& peer, int peerPort, const IpAddress& station, int port,
                 ScanKind kind, bool unanswered, std::int64_t nowMs, const ScanSettings& settings,
                 ReportTarget& target);
    void AddToScan(Scan& scan, int peerPort, const IpAddress& station, int port, ScanKind kind,
                   bool unanswered, std::int64_t nowMs);
    // Marks a new scan and those of other sources in step with it; one
    // newly marked gets a record at once.
    void MarkInStep(Scan& scan, std::int64_t nowMs, ReportTarget& target);
    // Makes the scan's record (found or updated), at once or at the sweep's end.
    void Publish(Scan& scan, std::int64_t nowMs, ReportTarget& target);
    void End(std::unordered_map<IpAddress, Scan, MixedHash, SameAddress>::iterator scan,
             ReportTarget& target);
    // The source's place in the table, taken from another if it has none;
    // nullptr when the table could not be had.
    Source* SourceOf(const IpAddress& peer, std::int64_t nowMs, const ScanSettings& settings,
                     std::size_t& way);
    void FreeSource(std::size_t way);

    std::int64_t Steady(std::int64_t nowMs);

    Report report_;
    std::int64_t latestMs_ = INT64_MIN;
    std::int64_t backwardsMs_ = 0;  // added to every time since the clock went back
    std::unique_ptr<Probe[], FreeMemory> probes_;
    std::vector<SourceSet> sourceSets_;
    // Left as the system gives it (a way's source is written when taken):
    // its pages are only touched as sources come.
    static_assert(sizeof(Seen) == 32);
    std::unique_ptr<Source[], FreeMemory> sources_;
    std::size_t liveSources_ = 0;
    std::unordered_map<IpAddress, Scan, MixedHash, SameAddress> scans_;
    std::int64_t lastSweepMs_ = 0;
    // Clear starts a new generation instead of rewriting every probe slot.
    std::uint32_t generation_ = 1;
    // While a sweep runs: the sources of the scans it found, reported at its end.
    std::vector<IpAddress>* foundScans_ = nullptr;
};

// The engine's tracker, fed by DispatchFrame; its records go through ShowAttack.
ScanTracker& EngineScans();
// The detection settings' scan thresholds.
ScanSettings EngineScanSettings();
// Whether DispatchFrame feeds the engine's tracker (on unless switched off:
// what the tracking costs a frame is measured against a run without it).
void EnableEngineScans(bool on);

}  // namespace vellox
