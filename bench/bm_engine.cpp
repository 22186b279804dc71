// Speed of the engine's per-frame work: the Back Orifice key search, the
// whole dispatch of a mixed stream and the port-scan rule with a long
// pending list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "../tests/fakes/engine_frames.h"
#include "engine/BackOrifice.h"
#include "engine/ConsoleReportTarget.h"
#include "engine/EngineServices.h"
#include "engine/FrameDispatch.h"
#include "engine/TcpRules.h"

namespace vellox {
namespace {

using testing::BuildFrame;
using testing::FrameSpec;
using testing::Ip;
using testing::Addr;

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
std::vector<std::vector<std::uint8_t>> MixedFrames() {
    std::vector<std::vector<std::uint8_t>> frames;
    std::mt19937 random(1);
    for (int i = 0; i < 64; ++i) {
        const auto port = static_cast<std::uint16_t>(20000 + i);
        FrameSpec data;  // incoming bulk data with timestamps
        data.sourcePort = port;
        data.tcpOptionBytes = 12;
        data.data.resize(1448);
        for (auto& b : data.data) b = static_cast<std::uint8_t>(random());
        frames.push_back(BuildFrame(data));

        FrameSpec ack;  // the station's pure acknowledgement, padded
        ack.sourcePort = port;
        ack.Flags(0x10).Outgoing().tcpOptionBytes = 12;
        frames.push_back(BuildFrame(ack));

        FrameSpec syn;  // a request and its acceptance
        syn.sourcePort = port;
        syn.Flags(0x02);
        frames.push_back(BuildFrame(syn));
        FrameSpec synAck = syn;
        synAck.Flags(0x12).Outgoing();
        frames.push_back(BuildFrame(synAck));

        FrameSpec dns;  // ordinary UDP both ways
        dns.Udp().sourcePort = 53;
        dns.destinationPort = port;
        dns.data.resize(90);
        for (auto& b : dns.data) b = static_cast<std::uint8_t>(random());
        frames.push_back(BuildFrame(dns));
        dns.Outgoing();
        dns.data.resize(40);
        frames.push_back(BuildFrame(dns));

        FrameSpec arp;
        arp.etherType = 0x0806;
        arp.destinationMac = testing::kBroadcastMac;
        arp.data.resize(28);
        frames.push_back(BuildFrame(arp));

        FrameSpec foreign = data;  // promiscuous mode: traffic of other stations
        foreign.destinationMac = testing::kOtherMac;
        frames.push_back(BuildFrame(foreign));
    }
    return frames;
}

void BM_DispatchFrameMixed(benchmark::State& state) {
    InstallQuietServices();
    PendingSyns().Clear();
    auto frames = MixedFrames();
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
BENCHMARK(BM_DispatchFrameMixed);

// One segment with `range(0)` entries pending: an incoming request from a
// new endpoint and the station's acceptance, which takes it off the list.
void BM_CheckPortScanPending(benchmark::State& state) {
    InstallQuietServices();
    PendingSynList& pending = PendingSyns();
    pending.Clear();
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < count; ++i) {
        pending.Append(MakeEndpointKey(
            Addr(10, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)),
            static_cast<int>(1024 + i % 60000)));
    }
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
BENCHMARK(BM_CheckPortScanPending)->Arg(10)->Arg(65536);

}  // namespace
}  // namespace vellox
