// The driver start-up: the requests it sends, the lines it adds and the boxes
// it shows when a step fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "capture/ReceiveLoop.h"
#include "engine/FrameDispatch.h"
#include "fakes/capture_FakePacketDriver.h"
#include "fakes/capture_RecordingTarget.h"

namespace vellox {
namespace {

using testing::FakeDriverScript;
using testing::FakeOutcome;
using testing::RecordingTarget;

// Closes most of the error boxes expected below. The box for a device without DeviceIOCTL support
// and the one for missing capture rights end without it, so each expected text adds it explicitly.
const std::string kTrailer =
    "\nVellox would not work properly.\nContact Brisovan: support@brisovan.example.com.";

// Runs StartDriver directly on the test's own thread with a scripted driver, so no monitor thread
// is involved and results can be read as soon as the call returns.
class StartDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script = std::make_shared<FakeDriverScript>();
        SetPacketDriverFactory(testing::FakeDriverFactory(script));
        // A successful start-up ends at once in the receive loop.
        PrepareMonitor();
        // With no frames scripted, the receive loop would otherwise keep waiting and a successful
        // StartDriver would not return. The stop is therefore already pending when the loop is
        // reached.
        RequestMonitorStop();
    }
    void TearDown() override {
        SetPacketDriverFactory(nullptr);
        // Prepares the monitor state again, because the stop requested in SetUp belongs to this
        // test alone.
        PrepareMonitor();
    }

    // Shared with the driver factory: a test can still change the script after SetUp, and can read
    // what was recorded after the device has been closed.
    std::shared_ptr<FakeDriverScript> script;
    RecordingTarget target;
};

TEST_F(StartDriverTest, SuccessfulStartUpSendsTheRequestsInOrderAndReportsTheAdapter) {
    // Cleared first so that the comparison further down proves that this start-up filled in the
    // address, not an earlier test.
    std::memset(StationAddress, 0, 6);
    EXPECT_EQ(StartDriver("eth0", target), 0);

    EXPECT_TRUE(target.Errors().empty());
    std::vector<std::string> lines = target.Lines();
    // Only a lower bound, since the receive loop adds lines of its own after these three.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Adapter name: eth0");
    EXPECT_EQ(lines[1], "Current network address: 00-a0-c9-12-34-56");
    EXPECT_EQ(lines[2], "");
    const std::uint8_t expected[6] = {0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56};
    EXPECT_EQ(std::memcmp(StationAddress, expected, 6), 0);

    EXPECT_EQ(script->requests, (std::vector<std::uint32_t>{kRequestBind, kRequestAdapterName,
                                                            kRequestQueryOid, kRequestSetOid}));
    // The whole interface name and its terminator go to the bind request.
    EXPECT_EQ(script->requestInputs[0], (std::vector<std::uint8_t>{'e', 't', 'h', '0', 0}));
    EXPECT_EQ(script->boundKey, "eth0");
    // The OID records: identifier, length, data; Length + 9 bytes sent.
    const std::vector<std::uint8_t>& query = script->requestInputs[2];
    // Four bytes of identifier and four of length put the data at offset 8. The address query has
    // 6 data bytes, so 6 + 9 = 15 are sent, one more than the 14 that header and data take up.
    ASSERT_EQ(query.size(), 6u + 9u);
    // The identifier travels low byte first: index 0 holds its lowest byte and index 3 its
    // highest. Index 4 is then the low byte of the length, 6 for a hardware address.
    EXPECT_EQ(query[0], 0x02);
    EXPECT_EQ(query[3], 0x01);
    EXPECT_EQ(query[4], 6);
    const std::vector<std::uint8_t>& set = script->requestInputs[3];
    ASSERT_EQ(set.size(), 4u + 9u);
    EXPECT_EQ(set[0], 0x0e);
    // First data byte of the set record, the low byte of the filter value; the next check looks at
    // the whole filter as the driver took it.
    EXPECT_EQ(set[8], 0x20);
    EXPECT_EQ(script->packetFilter, kPacketTypePromiscuous);
    // The device is closed on the successful path too, once the loop has ended.
    EXPECT_EQ(script->closes, 1);
}

// The folder of this test program, as the rights box names it.
std::string OwnFolder() {
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned size. A failure
    // returns -1 and gives an empty text, and the folder is then empty as well.
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string text(path, size > 0 ? static_cast<std::size_t>(size) : 0);
    // The slash itself is dropped, which is why the expected box adds "/vellox-monitor" with its
    // own.
    return text.substr(0, text.find_last_of('/'));
}

// One way for the start-up to fail, with everything it should leave behind.
struct FailureCase {
    const char* name;
    // 0 lets the open succeed. The box shows this code in hexadecimal, so 0x4c3 appears as 4c3,
    // while request errors appear in decimal.
    std::uint32_t openError;
    std::uint32_t code;  // request that fails (0: none)
    // Used only when code is not 0.
    FakeOutcome outcome;
    std::string adapterName;
    std::string box;  // expected box text ("" for none)
    // The last lines expected, not the whole list; an empty list here checks nothing about the
    // lines.
    std::vector<std::string> lines;
    // Counts the failing request too: a refused bind gives 1, a refused filter request 4.
    std::size_t requestsSent;
    // 0 when the open itself failed, since there is no device to close, otherwise 1.
    int closes;
};

class StartDriverFailureTest : public StartDriverTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartDriverFailureTest, EndsTheStartUpAtTheFailingStep) {
    const FailureCase& c = GetParam();
    script->openError = c.openError;
    script->adapterName = c.adapterName;
    // Only the chosen request gets an outcome; the ones before it succeed as usual.
    if (c.code != 0) script->outcomes[c.code] = c.outcome;

    EXPECT_EQ(StartDriver("eth0", target), -1);

    std::vector<testing::ErrorBox> errors = target.Errors();
    if (c.box.empty()) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.box);
        EXPECT_EQ(errors[0].caption, "Error");
    }
    std::vector<std::string> lines = target.Lines();
    // Lines of the steps before the failing one come first.
    ASSERT_GE(lines.size(), c.lines.size());
    // Compares the tail only. For PromiscuousRefused that is the last three lines, and the adapter
    // name line before them is not compared. The size check above keeps the start of the range
    // from falling before the first line.
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.lines.size(), lines.end()), c.lines);
    EXPECT_EQ(script->requests.size(), c.requestsSent);
    EXPECT_EQ(script->closes, c.closes);
    // A failed start-up must end before the receive loop posts its first read.
    EXPECT_TRUE(script->postedReads.empty());
}

// Refused in the call itself, whereas the next one is accepted as pending and fails on completion.
// For the bind both lead to the same wording, but the later requests show a different box for
// each.
const FakeOutcome kRefused50{FakeOutcome::RefuseAtOnce, 50};
const FakeOutcome kPendingFails31{FakeOutcome::PendingThenFail, 31};

// The cases follow the start-up's order: open, bind, adapter name, address, filter. An empty
// adapter name is the one failure without a box; it shows only in the lines.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartDriverFailureTest,
    ::testing::Values(
        FailureCase{
            "NoDriver", 2, 0, {}, "eth0", "Unable to open VxD, Error code: 2" + kTrailer, {}, 0, 0},
        FailureCase{"OpenErrorInHex",
                    0x4c3,
                    0,
                    {},
                    "eth0",
                    "Unable to open VxD, Error code: 4c3" + kTrailer,
                    {},
                    0,
                    0},
        FailureCase{"OpenNotSupported",
                    50,
                    0,
                    {},
                    "eth0",
                    "Unable to open VxD, device does not support DeviceIOCTL",
                    {},
                    0,
                    0},
        FailureCase{"BindRefused",
                    0,
                    kRequestBind,
                    kRefused50,
                    "eth0",
                    "Error binding adapter # 50." + kTrailer,
                    {},
                    1,
                    1},
        FailureCase{"BindPendingFails",
                    0,
                    kRequestBind,
                    kPendingFails31,
                    "eth0",
                    "Error binding adapter # 31." + kTrailer,
                    {},
                    1,
                    1},
        FailureCase{"EmptyAdapterName",
                    0,
                    0,
                    {},
                    "",
                    "",
                    {"Vellox does not work with this adapter",
                     "Please report this error to Brisovan", "Network monitoring disabled"},
                    2,
                    1},
        FailureCase{"NameRefused",
                    0,
                    kRequestAdapterName,
                    kRefused50,
                    "eth0",
                    "VxD does not support the requested API. Error # 50" + kTrailer,
                    {"Vellox does not work with this adapter",
                     "Please report this error to Brisovan", "Network monitoring disabled"},
                    2,
                    1},
        FailureCase{"NameWithoutBytes",
                    0,
                    kRequestAdapterName,
                    {FakeOutcome::CompleteWithNoBytes, 0},
                    "eth0",
                    "Can not get the adapter name." + kTrailer,
                    {},
                    2,
                    1},
        FailureCase{"AddressPendingFails",
                    0,
                    kRequestQueryOid,
                    kPendingFails31,
                    "eth0",
                    "Error calling DeviceIoControl(...) in QueryPacket95 #31." + kTrailer,
                    {"Adapter name: eth0", "localbuffer is NULL in Query802_395(...)",
                     "Network monitoring disabled"},
                    3,
                    1},
        // Without capture rights the box says so and names the fix.
        FailureCase{"PromiscuousWithoutRights",
                    0,
                    kRequestSetOid,
                    {FakeOutcome::RefuseAtOnce, 5},
                    "eth0",
                    "vellox-monitor is not allowed to capture: it lacks the capture right "
                    "(CAP_NET_RAW).\nGrant it once with this command, then start Vellox "
                    "again:\n\nsudo setcap cap_net_raw=ep " +
                        OwnFolder() + "/vellox-monitor\n\nEverything else in Vellox works meanwhile.",
                    {"Current network address: 00-a0-c9-12-34-56", "",
                     "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS"},
                    4,
                    1},
        FailureCase{"PromiscuousRefused",
                    0,
                    kRequestSetOid,
                    kRefused50,
                    "eth0",
                    "VxD does not support the requested API. Error # 50" + kTrailer,
                    {"Current network address: 00-a0-c9-12-34-56", "",
                     "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS"},
                    4,
                    1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The event is created before the bind is sent, so no request is recorded, yet the opened device
// still has to be closed.
TEST_F(StartDriverTest, NoEventForTheBindEndsTheStartUp) {
    script->eventsBeforeFailure = 0;
    EXPECT_EQ(StartDriver("eth0", target), -1);
    ASSERT_EQ(target.Errors().size(), 1u);
    EXPECT_EQ(target.Errors()[0].text, "CreateEvent failed in bind(...)" + kTrailer);
    EXPECT_TRUE(script->requests.empty());
    EXPECT_EQ(script->closes, 1);
}

// The failure arises inside a request helper after a successful bind; the count of closes guards
// against both the helper and its caller closing the device.
TEST_F(StartDriverTest, NoEventForARequestClosesTheDeviceOnce) {
    script->eventsBeforeFailure = 1;  // the bind gets one, the name request none
    EXPECT_EQ(StartDriver("eth0", target), -1);
    ASSERT_EQ(target.Errors().size(), 1u);
    EXPECT_EQ(target.Errors()[0].text, "CreateEvent failed in QueryPacket(...)" + kTrailer);
    EXPECT_EQ(script->requests, std::vector<std::uint32_t>{kRequestBind});
    EXPECT_EQ(script->closes, 1);
}

TEST_F(StartDriverTest, AddressLineAndStatisticsRequest) {
    // Opened without StartDriver, so no bind or name request comes first and the test has to close
    // the device itself.
    Device device = OpenDriver(target);
    ASSERT_TRUE(device);
    EXPECT_EQ(Query802_395(device, kOid8023CurrentAddress, 6, "Label", target), 0);
    // The label comes from the caller, and an empty line follows the address.
    EXPECT_EQ(target.Lines(), (std::vector<std::string>{"Label: 00-a0-c9-12-34-56", ""}));
    // An identifier below the general range goes as a statistics request.
    EXPECT_EQ(Query802_395(device, 0x00010101, 4, "Stat", target), -1);
    // The query returned -1, but it was sent; what matters here is which request code it went out
    // under.
    EXPECT_EQ(script->requests.back(), kRequestQueryStatistics);
    CloseDevice(device);
    EXPECT_EQ(script->closes, 1);
}

}  // namespace
}  // namespace vellox
