// The real packet devices: capture files played through the start-up and the
// receive loop, their bad inputs, live binding refusals, and the small
// helpers they rest on.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "capture/MonitorThread.h"
#include "capture/PacketRequests.h"
#include "capture/ReceiveLoop.h"
#include "engine/FrameDispatch.h"
#include "fakes/capture_RecordingTarget.h"
#include "fakes/capture_file_bytes.h"
#include "fakes/machine_needs.h"
#include "platform/CaptureSource.h"
#include "platform/HardwareAddress.h"
#include "platform/OfflineDriver.h"
#include "platform/OperatingSystem.h"
#include "platform/PcapDriver.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using testing::CaptureBytes;
using testing::RecordingTarget;

// The path is built from VELLOX_SOURCE_DIR and not from the working directory, and it ends in a
// slash so that a file name can be appended directly.
const std::string kFixtures = std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/capture/";
const std::uint8_t kStation[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};

// The frame sink is installed as a plain function address and can carry no state of its own, so
// what it receives lands in these globals. SetUp empties lengths and frames; a test that compares
// stamps clears them itself.
std::vector<int> lengths;
// Set by the callback given to the offline driver: true after a clean end of the file, false after
// a failed read.
bool readToTheEnd = false;
std::vector<std::vector<std::uint8_t>> frames;
std::vector<std::int64_t> stamps;

// Copies the bytes so that they can be compared once the play is over. A failed read also arrives
// here, with length 0, and adds an empty frame, which is why several tests expect one frame more
// than the file yields.
void KeepFrame(const std::uint8_t* frame, int length, std::int64_t arrivalMicros, ReportTarget&) {
    lengths.push_back(length);
    frames.emplace_back(frame, frame + length);
    stamps.push_back(arrivalMicros);
}

// Frames of a capture file as libpcap reads them.
std::vector<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
    std::vector<std::vector<std::uint8_t>> all;
    char errors[PCAP_ERRBUF_SIZE];
    pcap_t* handle = pcap_open_offline(path.c_str(), errors);
    // A file that cannot be opened gives an empty list and no test failure, so callers check the
    // size or use at(0) before relying on the frames.
    if (handle == nullptr) return all;
    // The loop below ends on the end of the file and on a read error alike, so a damaged file
    // yields the frames before the damage. Each frame is copied because libpcap may reuse its
    // buffer on the next call.
    struct pcap_pkthdr* header;
    const u_char* data;
    while (pcap_next_ex(handle, &header, &data) == 1) all.emplace_back(data, data + header->caplen);
    pcap_close(handle);
    return all;
}

// Writes frames with the given captured lengths (cut from the recorded ones).
void WriteCut(const std::string& path, const std::vector<std::vector<std::uint8_t>>& source,
              const std::vector<std::uint32_t>& cuts) {
    // No device is opened: the dead handle just supplies the link type and the snaplen for the
    // file header.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        // The source is repeated from its start, so a few recorded frames can fill a file of
        // thousands of records. It must not be empty, or the remainder would divide by zero.
        const auto& frame = source[i % source.size()];
        struct pcap_pkthdr header = {};
        // The captured length is capped at the frame's own size, while len keeps the full size. A
        // 98-byte frame with a cut of 60 is stored as 60 of 98 bytes; with a cut of 1514 it is
        // stored whole.
        header.caplen = std::min<std::uint32_t>(cuts[i], frame.size());
        header.len = static_cast<std::uint32_t>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
}

// Gives each test a scratch directory, the recording sink and a way to play a file through the
// real start-up. The sink and the driver factory are process-wide, so TearDown must put them back
// before another test runs.
class CaptureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("vellox-capture-" + std::to_string(getpid()));
        fs::create_directories(dir);
        SetFrameSink(&KeepFrame);
        lengths.clear();
        frames.clear();
        PrepareMonitor();
    }
    void TearDown() override {
        fs::remove_all(dir);
        SetFrameSink(nullptr);
        SetPacketDriverFactory(nullptr);
        PrepareMonitor();
    }
    // Runs the file through StartDriver and returns its result: 0 once the play is over, even when
    // it ended on a failed read, and -1 when the open or the bind was refused. The play is
    // finished on return, so tests look at the globals straight away.
    int Play(const std::string& path) {
        // The path is captured by value because the factory stays installed after this call
        // returns.
        SetPacketDriverFactory([path]() -> std::unique_ptr<PacketDriver> {
            return std::make_unique<OfflineDriver>(path, kStation, [](bool whole) {
                readToTheEnd = whole;
                // The end of the file raises the stop event, the same one a stop request uses, so
                // that the receive loop ends and StartDriver can return.
                StopEvent.Set();
            });
        });
        return StartDriver(path, target);
    }

    fs::path dir;
    RecordingTarget target;
};

TEST_F(CaptureFileTest, FileIsPlayedInOrderUnderItsNameAndStopsAtItsEnd) {
    const std::string path = kFixtures + "ping.pcap";
    const auto expected = ReadAll(path);
    // Without this check, a fixture that could not be read would give two empty lists that compare
    // equal.
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(Play(path), 0);
    EXPECT_EQ(frames, expected);
    EXPECT_TRUE(readToTheEnd);
    std::vector<std::string> lines = target.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Adapter name: ping.pcap");
    EXPECT_EQ(lines[1], "Current network address: 02-00-5e-10-20-30");
    EXPECT_EQ(lines[3], "Starting network monitoring");
    EXPECT_TRUE(target.Errors().empty());
    EXPECT_FALSE(StopEvent.IsSet());  // acknowledged like a stop request
}

TEST_F(CaptureFileTest, FramesPastTheLinksLongestAreCutAndShortOnesPassUnchanged) {
    const auto recorded = ReadAll(kFixtures + "ping.pcap");
    const auto big = ReadAll(kFixtures + "big_frames.pcap");
    std::size_t longest = 0;
    for (const auto& frame : big) longest = std::max(longest, frame.size());
    // The recording must hold a frame above the limit, or the maximum of 1522 expected below could
    // be met without anything being cut. The limit is 14 bytes of Ethernet header, two tags of 4
    // bytes and 1500 bytes of payload.
    ASSERT_GT(longest, 1522u);  // recorded on a 64 KB loopback

    EXPECT_EQ(Play(kFixtures + "big_frames.pcap"), 0);
    // The longest Ethernet frame: two VLAN tags on 1500 bytes.
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 1522);

    // The second play appends to the same globals, so the lengths of the first must go before the
    // exact list is compared.
    lengths.clear();
    const std::string cut = (dir / "short.pcap").string();
    // The lengths surround the 14-byte Ethernet header: none of it, part of it, exactly it and one
    // byte more. A stored frame of length 0 is valid here, so a zero length by itself does not
    // mean a failed read.
    WriteCut(cut, recorded, {0, 1, 13, 14, 15, 60});
    EXPECT_EQ(Play(cut), 0);
    EXPECT_EQ(lengths, (std::vector<int>{0, 1, 13, 14, 15, 60}));
}

TEST_F(CaptureFileTest, CutOffRecordIsReportedAndEndsThePlay) {
    const std::string path = kFixtures + "ping.pcap";
    const std::string cut = (dir / "cut.pcap").string();
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The cut falls inside the eighth record, whose header then promises more data than the
        // file holds. The temporary stream is closed at the end of this statement, so the bytes
        // are on disk before the play.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 30);
    }
    // The start-up itself succeeded, so the result is 0 although the play later ends on a read
    // error; the error shows in the log lines.
    EXPECT_EQ(Play(cut), 0);
    EXPECT_EQ(frames.size(), 8u);  // seven whole frames, then the failed read with nothing
    EXPECT_EQ(lengths.back(), 0);
    EXPECT_FALSE(readToTheEnd);
    std::vector<std::string> lines = target.Lines();
    ASSERT_FALSE(lines.empty());
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. The rest of the message is left open.
    EXPECT_EQ(lines.back().rfind("Read failed in BeginReceiving(...). Error #38: ", 0), 0u)
        << lines.back();
}

// Another program cuts the file short while it is played: the frames still
// there are handed on, then the play ends with the reason instead of the
// process ending on a bus error. A file of a few megabytes is read ahead by
// a thread of its own, which has mapped in pages past the cut by then.
std::string fileToCut;
// Set by the test before each play, since the sink takes no arguments of its own: the number of
// frames after which the file is cut, and the size it is cut to.
std::size_t cutAtFrame = 0;
off_t cutToBytes = 0;
void CutTheFile(const std::uint8_t* frame, int length, std::int64_t arrivalMicros,
                ReportTarget& target) {
    KeepFrame(frame, length, arrivalMicros, target);
    // The count grows by one per call, so equality holds once per play and the file is truncated a
    // single time, from inside the delivery of that frame.
    if (frames.size() == cutAtFrame) ASSERT_EQ(truncate(fileToCut.c_str(), cutToBytes), 0);
}

TEST_F(CaptureFileTest, FileCutShortWhilePlayedEndsThePlayWithTheReason) {
    const auto recorded = ReadAll(kFixtures + "ping.pcap");
    ASSERT_FALSE(recorded.empty());
    std::size_t shortestRecord = SIZE_MAX;
    // A classic pcap record is a 16-byte header followed by its data. The shortest record gives
    // the largest number of records that could fit into the bytes left after the cut.
    for (const auto& frame : recorded) shortestRecord = std::min(shortestRecord, 16 + frame.size());
    struct Case {
        std::size_t frames;
        std::size_t cutAtFrame;
        off_t cutToBytes;
    };
    // The small file is cut after 5 frames to 8192 bytes; the large one after 20000 frames to 3
    // MiB, which is 3145728 bytes, so that reading ahead comes into play.
    for (const Case& cut : {Case{2000, 5, 8192}, Case{40000, 20000, 3 << 20}}) {
        SCOPED_TRACE(cut.frames);
        frames.clear();
        lengths.clear();
        // Preset to the opposite of what is expected, so the check for false below also proves
        // that the end callback ran.
        readToTheEnd = true;
        PrepareMonitor();
        fileToCut = (dir / "shrinking.pcap").string();
        WriteCut(fileToCut, recorded, std::vector<std::uint32_t>(cut.frames, 1514));
        cutAtFrame = cut.cutAtFrame;
        cutToBytes = cut.cutToBytes;
        SetFrameSink(&CutTheFile);
        EXPECT_EQ(Play(fileToCut), 0);
        // What was left before the cut, and not the whole file: the records
        // wholly before it, the one across it (whose end reads as zeros) and
        // the failed read at the end.
        EXPECT_GT(frames.size(), cut.cutAtFrame);
        // The file header takes 24 bytes. With a shortest record of 114 bytes, for example, 8192
        // bytes leave room for (8192 - 24) / 114 = 71 records, and the two extra frames make the
        // limit 73, far below the 2000 written.
        EXPECT_LE(frames.size(), (cut.cutToBytes - 24) / shortestRecord + 2);
        EXPECT_EQ(lengths.back(), 0);
        EXPECT_FALSE(readToTheEnd);
        const std::vector<std::string> lines = target.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Read failed in BeginReceiving(...). Error #38: " + fileToCut +
                                    ": the file was cut short while it was read");
    }
}

// Files of the other byte order with nanosecond stamps and one record longer
// than their snaplen, first or in the middle: every frame is played in order,
// that one cut as libpcap cuts it, and the play reaches the end.
TEST_F(CaptureFileTest, SwappedFileWithAnOverlongRecordIsPlayedWhole) {
    const auto recorded = ReadAll(kFixtures + "ping.pcap");
    ASSERT_FALSE(recorded.empty());
    // At 1600 bytes the record exceeds the snaplen of 1514 written below. It begins with a
    // recorded frame so that its headers are real; the filler makes up the rest.
    std::vector<std::uint8_t> overlong(1600, 0xee);
    std::copy(recorded[0].begin(), recorded[0].end(), overlong.begin());
    for (std::size_t position : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(position);
        std::string file;
        auto u32 = [&file](std::uint32_t v) {
            // Swapping before the raw copy gives the order opposite to the host's. On a
            // little-endian machine 0xa1b23c4d becomes 0x4d3cb2a1, which lies in memory as a1 b2
            // 3c 4d.
            v = __builtin_bswap32(v);
            file.append(reinterpret_cast<const char*>(&v), 4);
        };
        u32(0xa1b23c4d);
        u32(0x00020004);  // version 2.4: major, then minor
        u32(0);
        u32(0);
        u32(1514);
        u32(DLT_EN10MB);
        for (std::size_t i = 0; i < 7; ++i) {
            const auto& frame = i == position ? overlong : recorded[i % recorded.size()];
            u32(1);
            // Half a second in nanoseconds. The two lengths that follow are equal, so the long
            // record claims 1600 captured bytes against a snaplen of 1514.
            u32(500000000);
            u32(static_cast<std::uint32_t>(frame.size()));
            u32(static_cast<std::uint32_t>(frame.size()));
            file.append(frame.begin(), frame.end());
        }
        const std::string path = (dir / "swapped.pcap").string();
        std::ofstream(path, std::ios::binary) << file;
        const auto expected = ReadAll(path);
        // These two checks confirm that libpcap itself reads past the long record and cuts it to
        // the snaplen; only then is its result a fair standard for the play.
        ASSERT_EQ(expected.size(), 7u);
        ASSERT_EQ(expected[position].size(), 1514u);

        frames.clear();
        readToTheEnd = false;
        PrepareMonitor();
        EXPECT_EQ(Play(path), 0);
        EXPECT_EQ(frames, expected);
        EXPECT_TRUE(readToTheEnd);
        EXPECT_TRUE(target.Errors().empty());
    }
}

// A pcapng file whose second interface has a link type that cannot be
// decoded: the Ethernet frame before it is played, then the read fails.
TEST_F(CaptureFileTest, PcapngInterfaceOfAnotherLinkTypeEndsThePlay) {
    const std::vector<std::uint8_t> frame = ReadAll(kFixtures + "ping.pcap").at(0);
    CaptureBytes bytes;
    // The first argument of Packet is the index of the interface. Both packets carry the same
    // bytes, so the interface is what makes the second one unreadable.
    bytes.Section().Interface(DLT_EN10MB).Packet(0, 1, frame);
    bytes.Interface(DLT_IEEE802_11_RADIO).Packet(1, 1, frame);
    const std::string& file = bytes.file;
    const std::string path = (dir / "two_links.pcapng").string();
    std::ofstream(path, std::ios::binary) << file;

    // The bind sees the first interface, which is Ethernet, and succeeds; the second link type
    // turns up during the play.
    EXPECT_EQ(Play(path), 0);
    ASSERT_EQ(frames.size(), 2u);  // the Ethernet frame, then the failed read
    EXPECT_EQ(frames[0], frame);
    EXPECT_EQ(lengths.back(), 0);
    EXPECT_FALSE(readToTheEnd);
    std::vector<std::string> lines = target.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Read failed in BeginReceiving(...). Error #38: ", 0), 0u)
        << lines.back();
    EXPECT_NE(lines.back().find("different from the type of the first interface"),
              std::string::npos)
        << lines.back();
}

// A record's time stamp is taken only where its microseconds fit: up to the
// edge it is handed on exact, one past it (however the resolution or offset
// got there) ends the play at that record, which is named, after the frames
// before it.
TEST_F(CaptureFileTest, StampsThatDoNotFitEndThePlayAtTheirRecord) {
    const std::vector<std::uint8_t> frame = ReadAll(kFixtures + "ping.pcap").at(0);
    constexpr std::int64_t kEdgeSecond = 9223372036853;  // INT64_MAX / 10^6 - 1
    // The edge is 9223372036853000000, which is 1775807 microseconds below INT64_MAX. One past it
    // would still fit the integer, yet it has to be refused: the limit is a whole second, not the
    // last representable value.
    constexpr std::int64_t kEdge = kEdgeSecond * 1000000;
    // Builds three packets, the tested stamp between two of 0. The offset is in seconds: with 6
    // decimals, an offset of kEdgeSecond - 1 and a stamp of 1000000 add up to exactly kEdge.
    const auto ng = [&frame](int decimals, std::optional<std::int64_t> offset,
                             std::uint64_t stamp) {
        CaptureBytes bytes;
        bytes.Section().Interface(DLT_EN10MB, decimals, offset).Packet(0, 0, frame);
        return bytes.Packet(0, stamp, frame).Packet(0, 0, frame).file;
    };
    const auto classic = [&frame](std::uint32_t magic, std::uint32_t seconds,
                                  std::uint32_t fraction) {
        CaptureBytes bytes;
        bytes.Classic(magic).Record(0, 0, frame);
        return bytes.Record(seconds, fraction, frame).Record(0, 0, frame).file;
    };
    // The first and last records carry a stamp of 0 in the file's units,
    // `base` once the offset is added.
    struct Case {
        const char* name;
        std::string file;
        // Zero can serve as the mark for a refusal because none of the accepted cases expects a
        // second stamp of 0.
        std::int64_t secondStamp;  // 0: the second record is refused
        std::int64_t base = 0;
        // It is 1 where the offset alone already puts the stamp 0 of the first record out of
        // range.
        int refused = 2;  // the record named when one is
    };
    // Some cases would pass unnoticed without a range check: 170000000000000 seconds times 10^6
    // wraps in 64 bits to 3979303336614035456, which lies below the edge and looks valid. The
    // largest nanosecond stamp, 18446744073709551615, is accepted because division by 1000 brings
    // it to 18446744073709551. The classic second 0x80000000 counts as signed, hence -2147483648.
    const Case cases[] = {
        {"microseconds at the edge", ng(6, std::nullopt, kEdge), kEdge},
        {"microseconds one past the edge", ng(6, std::nullopt, kEdge + 1), 0},
        {"the largest stamp", ng(6, std::nullopt, ~0ull), 0},
        {"seconds, 1.7e14 of them", ng(0, std::nullopt, 170000000000000ull), 0},
        {"nanoseconds, the largest", ng(9, std::nullopt, ~0ull), 18446744073709551},
        {"an offset to the edge", ng(6, kEdgeSecond - 1, 1000000), kEdge,
         kEdge - 1000000},
        {"an offset past the edge", ng(6, kEdgeSecond, 1), 0, kEdge},
        {"an offset back to the edge", ng(6, -kEdgeSecond, 0), -kEdge, -kEdge},
        {"an offset back past the edge", ng(6, -kEdgeSecond - 1, 0), 0, 0, 1},
        {"classic, latest second", classic(0xa1b2c3d4, 0x7fffffff, 999999),
         2147483647999999},
        {"classic, before 1970", classic(0xa1b2c3d4, 0x80000000, 0), -2147483648000000},
        {"classic nanoseconds", classic(0xa1b23c4d, 0x7fffffff, 999999999),
         2147483647999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "stamps.cap").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        frames.clear();
        stamps.clear();
        readToTheEnd = false;
        PrepareMonitor();
        EXPECT_EQ(Play(path), 0);
        if (c.secondStamp != 0) {
            EXPECT_TRUE(readToTheEnd);
            EXPECT_EQ(stamps, (std::vector<std::int64_t>{c.base, c.secondStamp, c.base}));
            // The target is shared by all cases and may still hold the failures of earlier ones,
            // so just the last line is looked at.
            EXPECT_NE(target.Lines().back().rfind("Read failed", 0), 0u);
            continue;
        }
        EXPECT_FALSE(readToTheEnd);
        // The records before it, then the failed read.
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(c.refused));
        // With record 2 refused, the two frames are the good first one and the empty one of the
        // failed read. With record 1 refused, frame 0 is the failed read itself. The size is
        // tested again because EXPECT_EQ does not stop the test before the indexing.
        if (c.refused == 2 && frames.size() == 2) {
            EXPECT_EQ(frames[0], frame);
            EXPECT_EQ(stamps[0], c.base);
        }
        EXPECT_EQ(lengths.back(), 0);
        const std::vector<std::string> lines = target.Lines();
        EXPECT_EQ(lines.back(), "Read failed in BeginReceiving(...). Error #38: " + path +
                                    ": record " + std::to_string(c.refused) +
                                    " is damaged: its time stamp is out of range")
            << lines.back();
    }
}

// The frames must match libpcap's byte for byte, link header included, so a cooked capture may not
// be converted on its way to the sink.
TEST_F(CaptureFileTest, CookedCaptureIsPlayed) {
    EXPECT_EQ(Play(kFixtures + "any_link.pcap"), 0);
    EXPECT_EQ(frames, ReadAll(kFixtures + "any_link.pcap"));
    EXPECT_TRUE(readToTheEnd);
}

TEST_F(CaptureFileTest, UndecodableLinkTypeFailsTheBindWithTheReason) {
    // A link type the engine cannot decode (here 802.11 with radiotap).
    const std::string radio = (dir / "radio.pcap").string();
    pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 65535);
    // The file gets a header and no records, so the refusal must come from the link type in the
    // header, before any frame is read.
    pcap_dumper_t* dumper = pcap_dump_open(dead, radio.c_str());
    pcap_dump_close(dumper);
    pcap_close(dead);
    EXPECT_EQ(Play(radio), -1);
    ASSERT_EQ(target.Errors().size(), 1u);
    EXPECT_EQ(target.Errors()[0].text.rfind("Error binding adapter # 50.", 0), 0u);
    // The box carries the general error number, and the log line carries the reason a user can act
    // on.
    ASSERT_EQ(target.Lines().size(), 1u);
    EXPECT_NE(target.Lines()[0].find("link type IEEE802_11_RADIO, which cannot be decoded"),
              std::string::npos)
        << target.Lines()[0];
}

TEST_F(CaptureFileTest, OpenNamesWhatIsWrongWithAFile) {
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a capture\n";
    const std::string empty = (dir / "empty.pcap").string();
    // Creating the stream is enough to leave a file of zero bytes.
    std::ofstream{empty};
    const std::string header = (dir / "header.pcap").string();
    {
        std::ifstream in(kFixtures + "ping.pcap", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Ten bytes include the 4-byte magic number but not the whole 24-byte header, so a
        // matching start must not be enough to accept a file.
        std::ofstream(header, std::ios::binary) << bytes.substr(0, 10);
    }
    struct Case {
        std::string path;
        bool playable;
        std::string reasonPart;
    };
    const std::vector<Case> cases = {
        {kFixtures + "ping.pcap", true, ""},
        {kFixtures + "big_frames.pcap", true, ""},
        {(dir / "missing.pcap").string(), false, "No such file or directory"},
        {dir.string(), false, "not a capture file"},
        {text, false, "not a capture file"},
        {empty, false, "not a capture file"},
        {header, false, "not a capture file"},
        {kFixtures + "any_link.pcap", true, ""},
    };
    for (const Case& c : cases) {
        std::string reason;
        std::uint32_t error = 0;
        auto source = CaptureSource::Open(c.path, nullptr, reason, error);
        EXPECT_EQ(source != nullptr, c.playable) << c.path;
        if (source) EXPECT_FALSE(source->IsStream());
        if (!c.playable) {
            EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
            // The reason has to stay on a single line.
            EXPECT_EQ(reason.find('\n'), std::string::npos);
        }
    }
}

// A missing file fails at the open, one step before the bind, so there is a box but no log line.
// The line break after the 2 makes sure the code is not merely a longer number beginning with 2.
TEST_F(CaptureFileTest, MissingFileFailsTheOpenWithErrorTwo) {
    EXPECT_EQ(Play((dir / "gone.pcap").string()), -1);
    ASSERT_EQ(target.Errors().size(), 1u);
    EXPECT_EQ(target.Errors()[0].text.rfind("Unable to open VxD, Error code: 2\n", 0), 0u);
    EXPECT_TRUE(target.Lines().empty());
}

TEST(LiveDriverTest, BindRefusesWhatIsNotAnEthernetInterface) {
    VELLOX_NEED_LOOPBACK_772();
    struct Case {
        std::string key;
        std::string box;
        std::string detailPart;
    };
    // The loopback exists but has the wrong hardware type, which gives error 50. A key with a path
    // in it and an empty key are treated like an unknown name and give error 2.
    const std::vector<Case> cases = {
        {"lo", "Error binding adapter # 50.", "not an Ethernet adapter (hardware type 772)"},
        {"vellox-none0", "Error binding adapter # 2.", "is not a network interface"},
        {"../lo", "Error binding adapter # 2.", "is not a network interface"},
        {"", "Error binding adapter # 2.", "is not a network interface"},
    };
    for (const Case& c : cases) {
        SetPacketDriverFactory([] { return std::make_unique<PcapDriver>(); });
        // A fresh target for each case lets the counts of one box and one line be exact.
        RecordingTarget target;
        EXPECT_EQ(StartDriver(c.key, target), -1) << c.key;
        ASSERT_EQ(target.Errors().size(), 1u) << c.key;
        EXPECT_EQ(target.Errors()[0].text.rfind(c.box, 0), 0u) << target.Errors()[0].text;
        ASSERT_EQ(target.Lines().size(), 1u) << c.key;
        EXPECT_NE(target.Lines()[0].find(c.detailPart), std::string::npos) << target.Lines()[0];
    }
    SetPacketDriverFactory(nullptr);
}

TEST(HardwareAddressTest, ParsesSixPairsWithOneKindOfSeparator) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The refused texts have, in order, mixed separators, five pairs, a digit that is not
    // hexadecimal, no separators, a separator at the end and nothing at all. Upper and lower case
    // are both accepted.
    const Case cases[] = {
        {"00:a0:c9:12:34:56", true},   {"00-A0-C9-12-34-56", true},
        {"00:a0-c9:12:34:56", false},  {"00:a0:c9:12:34", false},
        {"00:a0:c9:12:34:5g", false},  {"00a0c9123456", false},
        {"00:a0:c9:12:34:56:", false}, {"", false},
    };
    for (const Case& c : cases) {
        std::uint8_t address[6] = {};
        EXPECT_EQ(ParseHardwareAddress(c.text, address), c.valid) << c.text;
        if (c.valid) {
            // Formatting gives lower case and colons whichever accepted form was parsed, so one
            // expected text serves both.
            EXPECT_EQ(FormatHardwareAddress(address), "00:a0:c9:12:34:56");
        }
    }
}

TEST(OperatingSystemTest, OnlyLinuxWithARealKernelCaptures) {
    struct Case {
        const char* sysname;
        const char* release;
        OsFamily family;
    };
    // Two of the releases contain the same vendor word, differing in case and in what surrounds
    // it, and only one may capture. A search for that word that ignored case would refuse both. A
    // Linux with release 0.99 or an empty release counts as Other.
    const Case cases[] = {
        {"Linux", "6.1.0-18-amd64", OsFamily::Capture},
        {"Linux", "5.15.90.1-microsoft-standard-WSL2", OsFamily::Capture},
        {"Linux", "4.4.0-19041-Microsoft", OsFamily::NoCapture},
        {"Linux", "0.99", OsFamily::Other},
        {"Linux", "", OsFamily::Other},
        {"FreeBSD", "14.0-RELEASE", OsFamily::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyOperatingSystem(c.sysname, c.release), c.family) << c.release;
    }
    // Asks the machine the test runs on, so this passes only on a host whose kernel is classed as
    // able to capture.
    EXPECT_EQ(QueryOperatingSystem(), OsFamily::Capture);
}

}  // namespace
}  // namespace vellox
