/*
 * Checks the log lines that InterfaceChangeLines derives from two states of one network interface.
 * Each case starts from two equal copies of a working interface, alters one or both through small
 * functions, and compares the complete list of lines, so order and silence count as much as
 * wording.
 */
#include "capture/InterfaceFollower.h"

#include <gtest/gtest.h>

namespace vellox {
namespace {

// The common starting point: all flags set, so a case has to state just its difference.
InterfaceState Carrying() {
    InterfaceState state;
    state.exists = state.up = state.carrying = true;
    state.haveHardwareAddress = true;
    const std::uint8_t mac[6] = {0x02, 0x00, 0x0a, 0xc8, 0x5b, 0x02};
    std::copy(mac, mac + 6, state.hardwareAddress);
    state.addresses = {"10.0.0.2", "fe80::1"};
    return state;
}

struct ChangeCase {
    // Plain function pointers, so the lambdas given for them cannot capture anything.
    const char* name;
    void (*before)(InterfaceState&);
    void (*after)(InterfaceState&);
    std::vector<std::string> lines;
};

class InterfaceChangeTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(InterfaceChangeTest, SaysWhatChanged) {
    const ChangeCase& c = GetParam();
    InterfaceState before = Carrying();
    InterfaceState after = Carrying();
    c.before(before);
    c.after(after);
    EXPECT_EQ(InterfaceChangeLines("eth9", before, after), c.lines);
}

// Leaves its side of the comparison as Carrying() made it.
void Same(InterfaceState&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceChangeTest,
    ::testing::Values(
        ChangeCase{"Nothing", Same, Same, {}},
        ChangeCase{"LinkDown", Same, [](InterfaceState& s) { s.carrying = false; },
                   {"The link of eth9 is down"}},
        ChangeCase{"LinkUp", [](InterfaceState& s) { s.carrying = false; }, Same,
                   {"The link of eth9 is up"}},
        ChangeCase{"NewHardwareAddress", Same, [](InterfaceState& s) { s.hardwareAddress[5] = 0xa7; },
                   {"The interface eth9 has a new hardware address: 02-00-0a-c8-5b-a7"}},
        // Link first, then the hardware address, the addresses gone, the new ones.
        ChangeCase{"AllAtOnce", Same,
                   [](InterfaceState& s) {
                       s.carrying = false;
                       s.hardwareAddress[0] = 0x06;
                       s.addresses = {"10.0.0.3", "fe80::1", "fd00::2"};
                   },
                   {"The link of eth9 is down",
                    "The interface eth9 has a new hardware address: 06-00-0a-c8-5b-02",
                    "The interface eth9 lost the address 10.0.0.2",
                    "The interface eth9 got the address 10.0.0.3",
                    "The interface eth9 got the address fd00::2"}},
        // The monitor thread says a disappearance and a return itself.
        ChangeCase{"Disappeared", Same, [](InterfaceState& s) { s = InterfaceState{}; }, {}},
        ChangeCase{"Returned", [](InterfaceState& s) { s = InterfaceState{}; },
                   [](InterfaceState& s) { s.hardwareAddress[5] = 0x99; }, {}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellox
