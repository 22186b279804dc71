// Speed of the engine's per-frame work: the Back Orifice key search, the
// whole dispatch of a mixed stream (IPv4, IPv6, tagged) and of IPv6 alone,
// the port-scan rule with a long pending list and for segments of no pending
// endpoint, and a flood of fragments that never complete.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "../tests/fakes/engine_frames.h"
#include "engine/BackOrifice.h"
#include "engine/EngineServices.h"
#include "engine/FragmentReassembly.h"
#include "engine/FrameDispatch.h"
#include "engine/FrameDecoding.h"
#include "engine/ScanTracker.h"
#include "engine/TcpRules.h"
#include "report/ConsoleReportTarget.h"

namespace vellox {
namespace {

using testing::Addr;
using testing::BuildFrame;
using testing::FrameSpec;
using testing::Ip;

// Eight-byte heads of ordinary datagrams: none is an enciphered magic.
std::vector<std::array<std::uint8_t, 8>> OrdinaryHeads(std::size_t count) {
    std::mt19937_64 random(42);
    std::vector<std::array<std::uint8_t, 8>> heads(count);
    for (auto& head : heads) {
        std::uint64_t value = random();
        std::memcpy(head.data(), &value, 8);
    }
    return heads;
}

// Nothing leaves the benchmark: no look-ups, no answers, no hang-ups.
void InstallQuietServices() {
    static NoHostResolver resolver;
    static NoDialUp dialUp;
    static DiscardingUdpSender sender;
    SetEngineResolver(&resolver);
    SetEngineDialUp(&dialUp);
    SetEngineAnswerSender(&sender);
    SetEngineLogFilePath("/dev/null");
    std::memcpy(StationAddress, testing::kStationMac.data(), 6);
}

void BM_FindBackOrificeKeyLoop(benchmark::State& state) {
    auto heads = OrdinaryHeads(64);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindBackOrificeKeyLoop(heads[i++ % heads.size()].data()));
    }
}
BENCHMARK(BM_FindBackOrificeKeyLoop);

void BM_FindBackOrificeKey(benchmark::State& state) {
    auto heads = OrdinaryHeads(4096);
    FindBackOrificeKey(heads[0].data());  // builds the table outside the timing
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindBackOrificeKey(heads[i++ & 4095].data()));
    }
    state.counters["table_bytes"] = static_cast<double>(BackOrificeKeyTableBytes());
}
BENCHMARK(BM_FindBackOrificeKey);

// TCP data and control segments, ordinary UDP, ARP and frames between other
// stations; every connection request is answered, so no report fires.
// `shape` makes each frame IPv6 (with a destination-options header on every
// fourth) and tags some, as `Shape` says.
enum class Shape { Ipv4, Mixed, Ipv6 };

void Reshape(FrameSpec& spec, Shape shape, int i) {
    const bool v6 = shape == Shape::Ipv6 || (shape == Shape::Mixed && i % 3 == 1);
    if (v6 && spec.etherType == 0x0800) {
        spec.Ipv6();
        // The same 1500-byte MTU: a full segment carries 20 bytes less data.
        if (spec.data.size() > 1400) spec.data.resize(spec.data.size() - 20);
        if (i % 4 == 0) spec.extensionHeaders = {{60, 8}};
    }
    if (shape == Shape::Mixed && i % 5 == 2) spec.Tags({0x8100});
}

std::vector<std::vector<std::uint8_t>> MixedFrames(Shape shape = Shape::Mixed) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::mt19937 random(1);
    for (int i = 0; i < 64; ++i) {
        const auto port = static_cast<std::uint16_t>(20000 + i);
        FrameSpec data;  // incoming bulk data with timestamps
        data.sourcePort = port;
        data.tcpOptionBytes = 12;
        data.data.resize(1448);
        for (auto& b : data.data) b = static_cast<std::uint8_t>(random());
        Reshape(data, shape, i);
        frames.push_back(BuildFrame(data));

        FrameSpec ack;  // the station's pure acknowledgement, padded
        ack.sourcePort = port;
        ack.Flags(0x10).Outgoing().tcpOptionBytes = 12;
        Reshape(ack, shape, i);
        frames.push_back(BuildFrame(ack));

        FrameSpec syn;  // a request and its acceptance
        syn.sourcePort = port;
        syn.Flags(0x02);
        Reshape(syn, shape, i);
        frames.push_back(BuildFrame(syn));
        FrameSpec synAck = syn;
        synAck.Flags(0x12).Outgoing();
        Reshape(synAck, shape, i);
        frames.push_back(BuildFrame(synAck));

        FrameSpec dns;  // ordinary UDP both ways
        dns.Udp().sourcePort = 53;
        dns.destinationPort = port;
        dns.data.resize(90);
        for (auto& b : dns.data) b = static_cast<std::uint8_t>(random());
        Reshape(dns, shape, i);
        frames.push_back(BuildFrame(dns));
        dns.Outgoing();
        dns.data.resize(40);
        Reshape(dns, shape, i);
        frames.push_back(BuildFrame(dns));

        FrameSpec arp;
        arp.etherType = 0x0806;
        arp.destinationMac = testing::kBroadcastMac;
        arp.data.resize(28);
        Reshape(arp, shape, i);
        frames.push_back(BuildFrame(arp));

        FrameSpec foreign = data;  // promiscuous mode: traffic of other stations
        foreign.destinationMac = testing::kOtherMac;
        Reshape(foreign, shape, i);
        frames.push_back(BuildFrame(foreign));
    }
    return frames;
}

void DispatchAll(benchmark::State& state, const std::vector<std::vector<std::uint8_t>>& frames) {
    InstallQuietServices();
    PendingSyns().Clear();
    ConsoleReportTarget target(nullptr);
    FindBackOrificeKey(frames[0].data());
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& frame = frames[i++ % frames.size()];
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (target.LineCount() != 0) state.SkipWithError("a report fired");
}

void BM_DispatchFrameMixed(benchmark::State& state) { DispatchAll(state, MixedFrames()); }
BENCHMARK(BM_DispatchFrameMixed);

void BM_DispatchFrameIpv6(benchmark::State& state) { DispatchAll(state, MixedFrames(Shape::Ipv6)); }
BENCHMARK(BM_DispatchFrameIpv6);

// What sharing the rules' state (pending list, scan tracker, reassembly, last
// reported peer) between capture threads would cost: the mixed dispatch with
// every frame under one lock, on 1 thread (the price the one-thread case
// would pay) and on 2 and 4 threads at once (the lock and the shared cache
// lines contended, as with a fan-out over several capture threads).
void BM_DispatchFrameMixedShared(benchmark::State& state) {
    static std::mutex shared;
    static const std::vector<std::vector<std::uint8_t>> frames = MixedFrames();
    if (state.thread_index() == 0) {
        InstallQuietServices();
        PendingSyns().Clear();
        FindBackOrificeKey(frames[0].data());
    }
    ConsoleReportTarget target(nullptr);
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        const auto& frame = frames[i++ % frames.size()];
        std::lock_guard<std::mutex> lock(shared);
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DispatchFrameMixedShared)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// First fragments of datagrams that never complete, each with a new
// identification from one of 65,536 sources, IPv4 and IPv6 in turn (later
// rounds repeat them): the reassembly fills to its budget and then refuses
// new datagrams, so the bytes held never pass the budget.
void BM_FragmentFlood(benchmark::State& state) {
    InstallQuietServices();
    EngineReassembly().Clear();
    FrameSpec spec;
    spec.Flags(0x02);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t id = 0; id < 65536; ++id) {
        FrameSpec one = spec;
        one.sourceIp = testing::Ip(11, 0, static_cast<std::uint8_t>(id >> 8),
                                   static_cast<std::uint8_t>(id));
        one.sourceIp6[14] = static_cast<std::uint8_t>(id >> 8);
        one.sourceIp6[15] = static_cast<std::uint8_t>(id);
        if (id % 2) one.Ipv6();
        frames.push_back(testing::BuildFragment(one, 0, 8, true, id));
    }
    ConsoleReportTarget target(nullptr);
    std::size_t i = 0;
    std::size_t most = 0;
    for (auto _ : state) {
        const auto& frame = frames[i++ % frames.size()];
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), target);
        most = std::max(most, EngineReassembly().MemoryBytes());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["held_bytes"] = static_cast<double>(most);
    state.counters["budget_bytes"] = static_cast<double>(EngineReassembly().Budget());
    state.counters["in_progress"] = EngineReassembly().InProgress();
    if (most > EngineReassembly().Budget()) state.SkipWithError("over the budget");
    EngineReassembly().Clear();
}
BENCHMARK(BM_FragmentFlood);

// The scan tracker alone on the mixed frames' segments (what it adds to
// each frame of BM_DispatchFrameMixed), and on requests from `range(0)`
// sources each refused by the station: the cost stays flat up to 65,536.
void BM_TrackScans(benchmark::State& state) {
    InstallQuietServices();
    EngineScans().Clear();
    const auto sources = static_cast<std::uint32_t>(state.range(0));
    std::vector<TransportRecord> records;
    if (sources == 0) {
        for (const auto& frame : MixedFrames()) {
            TransportRecord r;
            ProtocolCode protocol;
            if (DecodeTransport(frame.data(), static_cast<int>(frame.size()), r, protocol) == 0 &&
                protocol == ProtoTcp) {
                records.push_back(r);
            } else {
                records.push_back(TransportRecord{});  // a UDP frame: nothing to track
                records.back().direction = Foreign;
            }
        }
    } else {
        for (std::uint32_t n = 0; n < sources; ++n) {
            FrameSpec syn;
            syn.Flags(0x02);
            syn.sourceIp = testing::Ip(11, static_cast<std::uint8_t>(n >> 16),
                                       static_cast<std::uint8_t>(n >> 8),
                                       static_cast<std::uint8_t>(n));
            FrameSpec reset = syn;
            reset.Flags(0x14).Outgoing();
            for (const FrameSpec& spec : {syn, reset}) {
                auto frame = BuildFrame(spec);
                TransportRecord r;
                ProtocolCode protocol;
                DecodeTransport(frame.data(), static_cast<int>(frame.size()), r, protocol);
                records.push_back(r);
            }
        }
    }
    ConsoleReportTarget target(nullptr);
    std::size_t i = 0;
    for (auto _ : state) TrackScans(records[i++ % records.size()], target);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["sources"] = static_cast<double>(EngineScans().Sources());
    EngineScans().Clear();
}
BENCHMARK(BM_TrackScans)->Arg(0)->Arg(1)->Arg(4096)->Arg(65536);

// BM_DispatchFrameMixed with the scan tracker (1) and without it (0): the
// difference is what the tracking costs a frame.
void BM_DispatchFrameMixedScans(benchmark::State& state) {
    EnableEngineScans(state.range(0) != 0);
    DispatchAll(state, MixedFrames());
    EnableEngineScans(true);
}
BENCHMARK(BM_DispatchFrameMixedScans)->Arg(0)->Arg(1);

// The pending list with `count` requests of other endpoints.
PendingSynList& PendingWith(std::size_t count) {
    PendingSynList& pending = PendingSyns();
    pending.Clear();
    for (std::size_t i = 0; i < count; ++i) {
        pending.Append(MakeEndpointKey(
            Addr(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)),
            static_cast<int>(1024 + i % 60000)));
    }
    return pending;
}

// One segment with `range(0)` entries pending: an incoming request from a
// new endpoint and the station's acceptance, which takes it off the list.
void BM_CheckPortScanPending(benchmark::State& state) {
    InstallQuietServices();
    const auto count = static_cast<std::size_t>(state.range(0));
    PendingSynList& pending = PendingWith(count);
    ConsoleReportTarget target(nullptr);
    TransportRecord syn{};
    syn.direction = Incoming;
    syn.tcpFlags = 0x02;
    syn.sourceAddress = Addr(10, 0, 0, 7);
    syn.destinationAddress = Addr(10, 0, 0, 1);
    syn.destinationPort = 139;
    TransportRecord accept = syn;
    accept.direction = Outgoing;
    accept.tcpFlags = 0x12;
    std::swap(accept.sourceAddress, accept.destinationAddress);
    accept.sourcePort = 139;
    int port = 0;
    for (auto _ : state) {
        syn.sourcePort = accept.destinationPort = 1024 + (port++ & 0x7FFF);
        CheckPortScan(syn, target);
        CheckPortScan(accept, target);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
    state.counters["pending"] = static_cast<double>(pending.Size());
    pending.Clear();
}
BENCHMARK(BM_CheckPortScanPending)->Arg(0)->Arg(10)->Arg(65536);

// Data segments of established connections (the most of any traffic) with
// `range(0)` other endpoints pending: each looks up both its endpoints and
// finds neither.
void BM_CheckPortScanUnrelated(benchmark::State& state) {
    InstallQuietServices();
    const auto count = static_cast<std::size_t>(state.range(0));
    PendingSynList& pending = PendingWith(count);
    ConsoleReportTarget target(nullptr);
    TransportRecord data{};
    data.direction = Incoming;
    data.tcpFlags = 0x18;
    data.sourceAddress = Addr(10, 2, 0, 7);
    data.destinationAddress = Addr(10, 0, 0, 1);
    data.destinationPort = 443;
    int port = 0;
    for (auto _ : state) {
        data.sourcePort = 1024 + (port++ & 0x7FFF);
        CheckPortScan(data, target);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    if (pending.Size() != count) state.SkipWithError("the pending list changed");
    pending.Clear();
}
BENCHMARK(BM_CheckPortScanUnrelated)->Arg(0)->Arg(10)->Arg(65536);

}  // namespace
}  // namespace vellox
