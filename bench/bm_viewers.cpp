// The viewers' refreshes at scale: a connection-table walk over 10,000 TCP
// connections with their owners, and a process-list refresh over 1,000
// processes, both from generated fake /proc trees.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../tests/fakes/viewers_fakes.h"
#include "platform/InetMibAgent.h"
#include "viewers/NetstatSource.h"
#include "viewers/ProcessList.h"

namespace vellox {
namespace {

// net/tcp with `count` connections in kernel order (not index order), and a
// few UDP sockets.
void WriteConnections(const std::filesystem::path& root, int count) {
    std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    char line[200];
    for (int i = 0; i < count; ++i) {
        // 10.0.x.y:port to 10.1.x.y:443, established, listening and waiting mixed.
        const unsigned local = 0x0000000A | (static_cast<unsigned>(i % 250) << 16) |
                               (static_cast<unsigned>(i / 250) << 24);
        const unsigned remote = 0x0000010A | (static_cast<unsigned>((i * 7) % 250) << 16);
        const int state = i % 10 == 0 ? 0x0A : (i % 10 == 1 ? 0x06 : 0x01);
        const bool listening = state == 0x0A;  // a listener has no far end
        std::snprintf(line, sizeof line,
                      "%6d: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000  1000  "
                      "      0 %d 1 0000000000000000 20 4 30 10 -1\n",
                      i, local, 1024 + (i * 13) % 60000, listening ? 0u : remote,
                      listening ? 0 : 443, state, 100000 + i);
        tcp += line;
    }
    viewer_test::WriteFile(root / "net" / "tcp", tcp);
    viewer_test::WriteFile(root / "net" / "udp",
                           "   sl  local_address rem_address   st\n"
                           "  1: 00000000:0044 00000000:0000 07\n"
                           "  2: 0100007F:0035 00000000:0000 07\n");
    // 100 processes hold the sockets, 100 each, beside a few other descriptors.
    for (int p = 0; p < 100; ++p) {
        std::vector<std::string> targets = {"/dev/null", "pipe:[77]", "anon_inode:[eventfd]"};
        for (int i = p * 100; i < (p + 1) * 100 && i < count; ++i) {
            targets.push_back("socket:[" + std::to_string(100000 + i) + "]");
        }
        viewer_test::WriteHolder(root, static_cast<std::uint32_t>(2000 + p), 1000, targets);
    }
}

class CountingSink : public NetstatSink {
  public:
    NetstatCommandStates GetCommandStates() override { return {}; }
    void SetCommandStates(const NetstatCommandStates&) override {}
    void InsertRow(int, const NetstatRow& row) override {
        ++rows;
        if (row.owner != "?") ++owned;
        benchmark::DoNotOptimize(row.localAddress.data());
    }
    long rows = 0;
    long owned = 0;
};

void RunNetstat(benchmark::State& state, NameLookup& lookup) {
    viewer_test::TempDir dir;
    WriteConnections(dir.Path(), 10000);
    viewer_test::RecordingPrompter prompter;
    NetstatEnvironment env;
    env.prompter = &prompter;
    env.lookup = &lookup;
    env.procRoot = dir.Path().string();
    // Seen as a user, who may inspect these processes.
    auto agent = std::make_shared<InetMibAgent>(dir.Path().string(), 1000, nullptr);
    env.loadAgent = [agent](const std::string&, AgentEntryPoints* out) {
        *out = MakeAgentEntryPoints(agent);
        return 0;
    };
    NetstatSource source(env);
    for (auto _ : state) {
        CountingSink sink;
        source.RunRefresh(sink);
        if (sink.rows != 10002 || sink.owned != 10000) {
            std::fprintf(stderr, "%ld rows, %ld owned\n", sink.rows, sink.owned);
            state.SkipWithError("wrong row count");
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// No name look-ups: host and service names come from a fixed table. Owners
// are found and named.
void BM_NetstatRefresh10000Tcp(benchmark::State& state) {
    viewer_test::FixedLookup lookup;
    RunNetstat(state, lookup);
}
BENCHMARK(BM_NetstatRefresh10000Tcp)->Unit(benchmark::kMillisecond);

// Port names from the system's service database (host names not resolved),
// which is read once and then kept.
void BM_NetstatRefresh10000TcpServiceDatabase(benchmark::State& state) {
    SystemNameLookup lookup;
    RunNetstat(state, lookup);
}
BENCHMARK(BM_NetstatRefresh10000TcpServiceDatabase)->Unit(benchmark::kMillisecond);

void WriteProcesses(const std::filesystem::path& root, int count) {
    viewer_test::WriteFakeBootTime(root, 1700000000);
    for (int i = 0; i < count; ++i) {
        viewer_test::FakeProcess p;
        p.pid = static_cast<std::uint32_t>(1000 + i);
        p.comm = "worker" + std::to_string(i);
        p.exe = "/usr/bin/worker" + std::to_string(i % 50);
        p.utime = static_cast<std::uint64_t>(i);
        p.stime = static_cast<std::uint64_t>(2 * i);
        p.starttime = static_cast<std::uint64_t>(100 + i);
        p.nice = i % 3;
        viewer_test::WriteFakeProcess(root, p);
    }
}

void RunProcesses(benchmark::State& state, const PackageVersionInfo* versions) {
    viewer_test::TempDir dir;
    WriteProcesses(dir.Path(), 1000);
    ProcFs procFs(dir.Path().string(), 1000);
    for (auto _ : state) {
        std::vector<ProcessEntry> entries;
        if (!CollectProcesses({&procFs, versions, ""}, &entries) || entries.size() != 1000) {
            state.SkipWithError("wrong process count");
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ProcessRefresh1000(benchmark::State& state) { RunProcesses(state, nullptr); }
BENCHMARK(BM_ProcessRefresh1000)->Unit(benchmark::kMillisecond);

// With version columns from this system's dpkg database.
void BM_ProcessRefresh1000WithDpkg(benchmark::State& state) {
    PackageVersionInfo versions;
    RunProcesses(state, &versions);
}
BENCHMARK(BM_ProcessRefresh1000WithDpkg)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellox
