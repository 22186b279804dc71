// The answers to Back Orifice peers on a real link: a swarm of forged
// probers gets no more than the overall budget, and each answer leaves from
// the address its probe went to.
#include <map>
#include <set>
#include <sstream>

#include "e2e/live_station.h"

namespace e2e {
namespace {

const std::string kProbes = kSource + "/tests/e2e/bo_probes.py";

// "SOURCE PORT" lines of bo_probes.py: how many answers each source sent.
std::map<std::string, int> AnswersBySource(const std::string& out) {
    std::map<std::string, int> counts;
    std::istringstream lines(out);
    std::string source;
    int port;
    while (lines >> source >> port) ++counts[source];
    return counts;
}

bool HaveScapy() {
    WorkFolder scratch;
    return RunProgram({"/usr/bin/python3", "-c", "import scapy.all"}, scratch.path()).exitCode == 0;
}

using LiveAnswers = LiveStation;

TEST_F(LiveAnswers, ForgedSwarmGetsAtMostTheOverallBudget) {
    if (!HaveScapy()) GTEST_SKIP() << "needs python3-scapy";
    StartLab(101);
    if (IsSkipped()) return;
    // The forged peers lie beyond the attacker: answers go out by it.
    ASSERT_EQ(In("s", {"ip", "route", "replace", "default", "via", Attacker()}).exitCode, 0);
    StartMonitor();
    const Outcome swarm = In("a", {kProbes, AttackerSide(), "swarm", Station(), "100", "10.201.0"});
    StopMonitor();
    ASSERT_EQ(swarm.exitCode, 0) << swarm.err;
    int answers = 0;
    for (const auto& [source, count] : AnswersBySource(swarm.out)) answers += count;
    // Every probe was seen; 20 sets of three answers went out for them.
    EXPECT_EQ(Reports(Output()).size(), 100u) << Output();
    EXPECT_EQ(answers, 60) << swarm.out;
}

TEST_F(LiveAnswers, AnswersLeaveFromTheProbedAddress) {
    if (!HaveScapy()) GTEST_SKIP() << "needs python3-scapy";
    StartLab(102);
    if (IsSkipped()) return;
    // Second addresses that the kernel would not choose as the source.
    const std::string extra = "10.200." + std::to_string(n_) + ".12";
    const std::string extra6 = "fd00:200:" + std::to_string(n_) + "::12";
    ASSERT_EQ(In("s", {"ip", "addr", "add", extra + "/24", "dev", StationSide()}).exitCode, 0);
    ASSERT_EQ(
        In("s", {"ip", "addr", "add", extra6 + "/64", "dev", StationSide(), "nodad"}).exitCode, 0);
    StartMonitor();
    const Outcome probes = In("a", {kProbes, AttackerSide(), "to", Attacker() + "," + Attacker6(),
                                    extra, extra6});
    StopMonitor();
    ASSERT_EQ(probes.exitCode, 0) << probes.err;
    const std::map<std::string, int> expected = {{extra, 3}, {extra6, 3}};
    EXPECT_EQ(AnswersBySource(probes.out), expected) << probes.out << Output();
}

}  // namespace
}  // namespace e2e
