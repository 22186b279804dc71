// The block reader of capture files against libpcap alone: for every
// file, the same frames, cut the same way, the same stamps and the same end
// or error text, and the reader takes the plain records itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "pcap_file_reading.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;
using testing::BlockReading;
using testing::FileReading;

// In a capture file the magic gives both the unit of the stamps' fractions and, by the order its
// bytes lie in, the byte order of the header fields.
constexpr std::uint32_t kMicroMagic = 0xa1b2c3d4;
constexpr std::uint32_t kNanoMagic = 0xa1b23c4d;
constexpr std::uint32_t kEthernet = 1;
// For this link type and the ones below, some fields inside the frames are in the writing host's
// order. The swapped cases using them expect the block reader to decline the file, since copying
// the frames out unchanged would not match libpcap.
constexpr std::uint32_t kLinuxCooked = 113;
constexpr std::uint32_t kLinuxCooked2 = 276;
constexpr std::uint32_t kUsbLinux = 189;
constexpr std::uint32_t kUsbLinuxMapped = 220;
constexpr std::uint32_t kNetfilterLog = 239;

// The bytes of a capture file, written in either byte order.
class FileBytes {
  public:
    // Swapped is relative to the host running the test, not a fixed endianness: false writes
    // integers as this host holds them, true reverses them.
    explicit FileBytes(bool swapped = false) : swapped_(swapped) {}

    // Writes the 24-byte file header. It has to come first and once, since nothing here checks the
    // order of calls.
    FileBytes& Header(std::uint32_t magic, std::uint32_t snaplen, std::uint32_t linkType = kEthernet,
                      std::uint16_t minor = 4) {
        Put32(magic);
        Put16(2);
        Put16(minor);
        Put32(0);  // zone
        Put32(0);  // accuracy
        Put32(snaplen);
        Put32(linkType);
        return *this;
    }
    // A record claiming `caplen` bytes; `written` of them are there (all by default).
    FileBytes& Record(std::uint32_t seconds, std::uint32_t fraction, std::uint32_t caplen,
                      std::int64_t written = -1) {
        Put32(seconds);
        Put32(fraction);
        Put32(caplen);
        // Four more than the captured length, so a reader that took this field for the number of
        // bytes present would run into the next record and be noticed.
        Put32(caplen + 4);  // on the wire
        // A `written` below `caplen` gives a record that claims more than it holds: 100 and 40
        // leave the file 60 bytes short when it is the last record.
        const std::size_t count = written < 0 ? caplen : static_cast<std::size_t>(written);
        // The fill starts at seconds * 31 modulo 256 and counts up, so second 1 starts at 31 and
        // second 2 at 62. Frames with neighbouring seconds differ even at equal length, and a
        // frame read from a shifted offset doesn't match.
        for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(seconds * 31 + i));
        return *this;
    }
    // A record with the given frame bytes.
    FileBytes& Frame(std::uint32_t seconds, std::uint32_t fraction, const std::vector<std::uint8_t>& frame) {
        Put32(seconds);
        Put32(fraction);
        Put32(static_cast<std::uint32_t>(frame.size()));
        Put32(static_cast<std::uint32_t>(frame.size()));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        return *this;
    }
    // Appends the bytes as they are, whatever the byte order of the file. Frame contents and
    // option values go in unswapped; only Put16 and Put32 follow `swapped_`.
    FileBytes& Raw(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    FileBytes& Put32(std::uint32_t value) {
        // Reversing the value first and then copying its memory gives the other order on a host of
        // either kind. On a little-endian host 1 becomes 01 00 00 00 natively and 00 00 00 01
        // swapped.
        if (swapped_) value = __builtin_bswap32(value);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    FileBytes& Put16(std::uint16_t value) {
        if (swapped_) value = __builtin_bswap16(value);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 2);
        return *this;
    }

    // Public so that a chain of calls can end in `.bytes`. The lambdas below return it by value,
    // so the result outlives the temporary builder.
    std::vector<std::uint8_t> bytes;

    bool Swapped() const { return swapped_; }

  private:
    bool swapped_;
};

// A cooked frame carrying a CAN frame, whose identifier is in host order.
std::vector<std::uint8_t> CookedCanFrame() {
    std::vector<std::uint8_t> frame = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0c};
    const std::vector<std::uint8_t> can = {0x23, 0x01, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
    frame.insert(frame.end(), can.begin(), can.end());
    return frame;
}

// The same in the second cooked header, the protocol first.
std::vector<std::uint8_t> Cooked2CanFrame() {
    // The header is 20 bytes here against 16 in the first form, so the same CAN bytes sit at
    // another offset and the case can't pass on the first form's layout.
    std::vector<std::uint8_t> frame = {0x00, 0x0c, 0, 0, 0, 0, 0, 1, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> can = {0x23, 0x01, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0};
    frame.insert(frame.end(), can.begin(), can.end());
    return frame;
}

// A netfilter log frame: its header, then one attribute whose length and type are in host order.
std::vector<std::uint8_t> NetfilterLogFrame() {
    return {2, 0, 0, 1, 8, 0, 10, 0, 1, 2, 3, 4};
}

// A USB frame with its 64-byte header (id, type, bus, lengths, ...).
std::vector<std::uint8_t> UsbFrame() {
    std::vector<std::uint8_t> frame(64 + 8);
    // The bytes run from 1 to 72 with no two alike, so reversing a multi-byte field in the header
    // changes the frame and shows in the comparison.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i + 1);
    return frame;
}

// Several refills: records of many lengths, some of the longest kind, so that
// records straddle the reader's block edges in many ways.
FileBytes LargeFile(bool swapped) {
    FileBytes file(swapped);
    // The snaplen equals the longest record below, so no record is handed on for its length and
    // the reader is expected to take the lot: 2000 + 6 + 300 = 2306 frames.
    file.Header(kMicroMagic, 262144);
    std::uint32_t second = 1700000000;
    // 7919 shares no factor with 1600, so the lengths step through every value from 0 to 1599
    // before repeating: 0, 1519, 1438 and so on. The fraction stays below a million, at most 1999
    // * 499 = 997501.
    for (std::uint32_t i = 0; i < 2000; ++i) file.Record(second + i, i * 499, (i * 7919) % 1600);
    // Lengths of 262144, 262141 and down to 262129, the first exactly at the limit. The step of 3
    // keeps shifting where the following records start.
    for (std::uint32_t i = 0; i < 6; ++i) file.Record(second + 3000 + i, 7, 262144 - i * 3);
    for (std::uint32_t i = 0; i < 300; ++i) file.Record(second + 4000 + i, 999999, (i * 104729) % 9000);
    return file;
}

// A pcapng file, block by block, in either byte order.
class NgFile {
  public:
    explicit NgFile(bool swapped = false) : file_(swapped) {}

    NgFile& Section() {
        // The first field lets a reader tell the byte order of the section. The block type passed
        // to End needs no such help: its bytes 0a 0d 0d 0a read the same both ways.
        Body().Put32(0x1a2b3c4d).Put16(1).Put16(0).Put32(0xffffffff).Put32(0xffffffff);
        return End(0x0a0d0d0a);
    }
    // An interface; `options` are (code, value) pairs, the end option added.
    NgFile& Interface(std::uint32_t snaplen,
                      const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& options = {}) {
        Body().Put16(1).Put16(0).Put32(snaplen);
        for (const auto& [code, value] : options) {
            // The length written is that of the value alone; the padding that follows is not
            // counted. A one-byte value thus records 1 but takes 4 + 1 + 3 = 8 bytes in the block.
            body_.Put16(code).Put16(static_cast<std::uint16_t>(value.size())).Raw(value);
            Pad();
        }
        // The end option is written only when there are options to end. Without them the body
        // stops after the snaplen, 8 bytes in.
        if (!options.empty()) body_.Put32(0);
        return End(1);
    }
    // An enhanced packet claiming `caplen` bytes (`written` of them there, all
    // by default) stamped in microseconds, with one flags option when `withOption`.
    NgFile& Packet(std::uint32_t interface, std::uint64_t stamp, std::uint32_t caplen,
                   bool withOption = false, std::int64_t written = -1) {
        // The stamp is split into two 32-bit halves, the high one first in both byte orders; only
        // the bytes within a half are swapped. A stamp of 1000 is written as 0 and then 1000.
        Body().Put32(interface).Put32(static_cast<std::uint32_t>(stamp >> 32)).Put32(
            static_cast<std::uint32_t>(stamp));
        body_.Put32(caplen).Put32(caplen + 4);
        // With fewer bytes written than claimed the block itself stays well formed, because End
        // measures what is really there. Claiming 64 and writing 40 gives a block of 20 + 40 + 12
        // = 72 bytes that can't hold its packet.
        const std::uint32_t count = written < 0 ? caplen : static_cast<std::uint32_t>(written);
        for (std::uint32_t i = 0; i < count; ++i) body_.bytes.push_back(static_cast<std::uint8_t>(stamp + i));
        Pad();
        // Options start on a four-byte boundary, so this has to follow Pad.
        if (withOption) body_.Put16(2).Put16(4).Put32(1).Put32(0);
        return End(6);
    }
    // Any other block with `length` bytes of body.
    NgFile& Other(std::uint32_t type, std::uint32_t length) {
        // Nothing is padded here, so `length` must be a multiple of four, as the 8 and 12 used
        // below are; otherwise the blocks after it would be misaligned.
        Body().Raw(std::vector<std::uint8_t>(length, 0));
        return End(type);
    }
    // The last block's trailing length made wrong.
    NgFile& BreakTrailer() {
        // The file's last byte belongs to the trailing length only right after End, so this has to
        // follow the block it is meant to break. Flipping one bit there makes the trailing length
        // differ from the leading one in either byte order.
        file_.bytes.back() ^= 0x04;
        return *this;
    }
    // Shortens the file from its end without mending any length. Cutting 10 bytes after a 60-byte
    // packet removes the 4-byte trailing length and the last 6 bytes of data. `bytes` must not
    // exceed the file's size, or the subtraction wraps.
    NgFile& Cut(std::size_t bytes) {
        file_.bytes.resize(file_.bytes.size() - bytes);
        return *this;
    }
    std::vector<std::uint8_t> bytes() const { return file_.bytes; }

  private:
    // Starts a block by throwing away the previous body, so a block has to be closed with End
    // before the next one begins. The new body takes the file's byte order, as body_ is unswapped
    // by default.
    FileBytes& Body() {
        body_ = FileBytes(swapped());
        return body_;
    }
    bool swapped() const { return file_.Swapped(); }
    // Aligning the body alone is enough, since the type and leading length in front of it take 8
    // bytes.
    void Pad() {
        while (body_.bytes.size() % 4 != 0) body_.bytes.push_back(0);
    }
    NgFile& End(std::uint32_t type) {
        // The body is gathered apart from the file because its size must be known before the
        // leading length is written. The 12 bytes are the type and the two copies of the length: a
        // 16-byte section body makes a block of 28.
        const auto total = static_cast<std::uint32_t>(body_.bytes.size() + 12);
        file_.Put32(type).Put32(total).Raw(body_.bytes).Put32(total);
        return *this;
    }

    FileBytes file_;
    FileBytes body_;
};

// The interface options that decide whether stamps are microseconds.
const std::pair<std::uint16_t, std::vector<std::uint8_t>> kMicroseconds{9, {6}};
// The value is a negative power of ten, so 6 stands for millionths of a second and 9 for
// billionths. Without the option pcapng stamps are in microseconds.
const std::pair<std::uint16_t, std::vector<std::uint8_t>> kNanoseconds{9, {9}};
// The bytes go in through Raw, in the order given here, and are not swapped for a swapped file.
// The case needs only an offset that isn't zero.
const std::pair<std::uint16_t, std::vector<std::uint8_t>> kStampOffset{14, {0, 0, 0, 0, 1, 0, 0, 0}};

std::vector<std::uint8_t> Pcapng(bool swapped = false) {
    return NgFile(swapped).Section().Interface(65535).Packet(0, 1000, 4).bytes();
}

// One capture file and how the two readings of it should go. When `used` is false, takenInBlocks
// is 0 and handedOn is false as well: ReadInBlocks sets handedOn only when a reader gave up
// partway, not when libpcap had the file from the start.
struct Case {
    const char* name;
    // A function rather than the bytes themselves, so building the table doesn't build the large
    // files; each is made when its case runs.
    std::function<std::vector<std::uint8_t>()> bytes;
    bool used;  // the block reader is given the file
    // Counts only the frames before the hand-over. Frames libpcap reads after it are in the
    // reading but not in this number.
    std::size_t takenInBlocks;
    bool handedOn;  // libpcap reads on after the reader
    int last;       // -2 an end, -1 an error
};

std::vector<Case> Cases() {
    return {
        {"native microseconds",
         [] {
             // The last two records lie on either side of the signed limit: 0x7fffffff stays
             // 2147483647 seconds, while 0x80000000 becomes -2147483648. The second has no data at
             // all and still counts as a frame.
             return FileBytes(false)
                 .Header(kMicroMagic, 65535)
                 .Record(1, 0, 60)
                 .Record(2, 999999, 0)
                 .Record(0x7fffffff, 1, 1514)
                 .Record(0x80000000, 5, 14)  // seconds before 1970 to libpcap
                 .bytes;
         },
         true, 4, false, -2},
        {"swapped microseconds",
         [] {
             // 256 read the wrong way round would still be a length the reader takes.
             return FileBytes(true)
                 .Header(kMicroMagic, 262144)
                 .Record(1, 10, 256)
                 .Record(2, 20, 512)
                 .Record(3, 0x01000000, 1)
                 .Record(0xf5a67f00, 0x20000, 0)
                 .bytes;
         },
         true, 4, false, -2},
        {"native nanoseconds",
         [] {
             // Nanoseconds are cut to microseconds, not rounded: 999999999 gives 999999, 1500
             // gives 1 and 999 gives 0. The last fraction is over a second and carries, so 4 s and
             // 2147483647 ns arrive at 6147483.
             return FileBytes(false)
                 .Header(kNanoMagic, 65535)
                 .Record(1, 999999999, 60)
                 .Record(2, 1500, 60)
                 .Record(3, 999, 60)
                 .Record(4, 0x7fffffff, 60)
                 .bytes;
         },
         true, 4, false, -2},
        {"swapped nanoseconds",
         [] {
             return FileBytes(true).Header(kNanoMagic, 65535).Record(1, 123456789, 256).Record(2, 1000, 42).bytes;
         },
         true, 2, false, -2},
        {"larger than the reader's block", [] { return LargeFile(false).bytes; }, true, 2306, false, -2},
        {"larger than the reader's block, swapped", [] { return LargeFile(true).bytes; }, true, 2306, false,
         -2},
        {"record longer than the snaplen",
         [] {
             // A length equal to the snaplen is taken and one byte more is handed on. The third
             // record would fit, but the reader doesn't get the file back, so the count stays at 1
             // while libpcap reads to the end.
             return FileBytes(false)
                 .Header(kMicroMagic, 100)
                 .Record(1, 0, 100)
                 .Record(2, 0, 101)
                 .Record(3, 0, 60)
                 .bytes;
         },
         true, 1, true, -2},
        {"record longer than libpcap takes",
         [] {
             // 262144 bytes are accepted and 262145 are an error from libpcap, so the third record
             // is never reached. The reader hands the file on at that point rather than reporting
             // the error itself.
             return FileBytes(false)
                 .Header(kMicroMagic, 0)  // no snaplen: libpcap's own bound
                 .Record(1, 0, 262144)
                 .Record(2, 0, 262145)
                 .Record(3, 0, 60)
                 .bytes;
         },
         true, 1, true, -1},
        {"record longer than libpcap takes, swapped",
         [] { return FileBytes(true).Header(kMicroMagic, 65535).Record(1, 0, 60).Record(2, 0, 300000).bytes; },
         true, 1, true, -1},
        {"record cut off in its header",
         [] {
             auto file = FileBytes(false).Header(kMicroMagic, 65535).Record(1, 0, 60).Record(2, 0, 61);
             // Ten bytes of a record header that needs sixteen. The record before it has an odd
             // length, which is fine as pcap records are not padded.
             file.bytes.insert(file.bytes.end(), 10, 0);
             return file.bytes;
         },
         true, 2, true, -1},
        {"record cut off in its data",
         [] { return FileBytes(false).Header(kMicroMagic, 65535).Record(1, 0, 60).Record(2, 0, 100, 40).bytes; },
         true, 1, true, -1},
        {"record cut off in the data of a large file",
         [] { return LargeFile(true).Record(9, 0, 3000, 2999).bytes; }, true, 2306, true, -1},
        {"nothing after the header", [] { return FileBytes(true).Header(kNanoMagic, 65535).bytes; }, true, 0,
         false, -2},
        {"fraction over the signed range",
         [] {
             // 0x7fffffff is the largest fraction the reader takes, though it is far over a
             // million; from 0x80000000 on the signed value would be negative and libpcap reads
             // on. Its end is still a normal one.
             return FileBytes(false)
                 .Header(kMicroMagic, 65535)
                 .Record(1, 0x7fffffff, 60)
                 .Record(2, 0x80000000, 60)
                 .Record(3, 0xffffffff, 60)
                 .bytes;
         },
         true, 1, true, -2},
        {"nanosecond fraction over the signed range",
         [] { return FileBytes(true).Header(kNanoMagic, 65535).Record(1, 0xfffffffe, 60).Record(2, 5, 60).bytes; },
         true, 0, true, -2},
        {"cooked CAN frame", [] { return FileBytes(false).Header(kMicroMagic, 65535, kLinuxCooked).Frame(1, 0, CookedCanFrame()).bytes; },
         true, 1, false, -2},
        {"cooked CAN frame, swapped", [] { return FileBytes(true).Header(kMicroMagic, 65535, kLinuxCooked).Frame(1, 0, CookedCanFrame()).bytes; },
         false, 0, false, -2},
        {"second cooked CAN frame, swapped", [] { return FileBytes(true).Header(kMicroMagic, 65535, kLinuxCooked2).Frame(1, 0, Cooked2CanFrame()).bytes; },
         false, 0, false, -2},
        {"USB frame, swapped", [] { return FileBytes(true).Header(kMicroMagic, 65535, kUsbLinux).Frame(1, 0, UsbFrame()).bytes; },
         false, 0, false, -2},
        {"mapped USB frame, swapped", [] { return FileBytes(true).Header(kMicroMagic, 65535, kUsbLinuxMapped).Frame(1, 0, UsbFrame()).bytes; },
         false, 0, false, -2},
        {"netfilter log frame", [] { return FileBytes(false).Header(kMicroMagic, 65535, kNetfilterLog).Frame(1, 0, NetfilterLogFrame()).bytes; },
         true, 1, false, -2},
        {"netfilter log frame, swapped", [] { return FileBytes(true).Header(kMicroMagic, 65535, kNetfilterLog).Frame(1, 0, NetfilterLogFrame()).bytes; },
         false, 0, false, -2},
        {"pcapng", [] { return Pcapng(); }, true, 1, false, -2},
        {"pcapng, swapped", [] { return Pcapng(true); }, true, 1, false, -2},
        {"pcapng with statistics at the end",
         [] {
             // A foreign block before the interface doesn't stop the reader from being used, but
             // one after the packets makes it hand on. So handedOn is true although no frames are
             // left for libpcap.
             return NgFile()
                 .Section()
                 .Other(0xbad, 8)  // passed over by libpcap before the interface
                 .Interface(65535, {kMicroseconds})
                 .Packet(0, 1700000000123456ull, 60, true)
                 .Packet(0, 1700000000999999ull, 1514)
                 .Other(5, 12)
                 .bytes();
         },
         true, 2, true, -2},
        {"pcapng with nanosecond stamps",
         [] { return NgFile().Section().Interface(65535, {kNanoseconds}).Packet(0, 1700000000123456789ull, 60).bytes(); },
         false, 0, false, -2},
        {"pcapng with a stamp offset",
         [] { return NgFile().Section().Interface(65535, {kStampOffset}).Packet(0, 5, 60).bytes(); },
         false, 0, false, -2},
        {"pcapng with a second interface",
         [] {
             // The second interface block ends the reader's part after one packet, and libpcap
             // delivers the other two, including the one that belongs to the first interface
             // again.
             return NgFile(true)
                 .Section()
                 .Interface(65535)
                 .Packet(0, 10, 60)
                 .Interface(65535)
                 .Packet(1, 11, 60)
                 .Packet(0, 12, 60)
                 .bytes();
         },
         true, 1, true, -2},
        {"pcapng packet over the snapshot length",
         [] { return NgFile().Section().Interface(100).Packet(0, 10, 60).Packet(0, 11, 200).Packet(0, 12, 60).bytes(); },
         true, 1, true, -1},
        {"pcapng packet with a wrong trailing length",
         [] { return NgFile().Section().Interface(65535).Packet(0, 10, 60).Packet(0, 11, 60).BreakTrailer().bytes(); },
         true, 1, true, -1},
        {"pcapng packet of an interface never described",
         [] { return NgFile().Section().Interface(65535).Packet(0, 10, 60).Packet(1, 11, 60).bytes(); },
         true, 1, true, -1},
        {"pcapng packet claiming more than its block holds",
         [] { return NgFile().Section().Interface(65535).Packet(0, 10, 60).Packet(0, 11, 64, false, 40).bytes(); },
         true, 1, true, -1},
        {"pcapng packet cut off",
         [] { return NgFile().Section().Interface(65535).Packet(0, 10, 60).Packet(0, 11, 60).Cut(10).bytes(); },
         true, 1, true, -1},
        {"version 2.3",
         [] { return FileBytes(false).Header(kMicroMagic, 65535, kEthernet, 3).Record(1, 0, 60).Record(2, 0, 30).bytes; },
         false, 0, false, -2},
    };
}

class PcapFileRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder;
        // within one process the tests run one after another.
        dir_ = fs::temp_directory_path() / ("vellox-records-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Uses the same file name on each call and replaces what was there, so a path returned earlier
    // then leads to the new bytes. A case has to finish both readings before the next Write.
    std::string Write(const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / "capture.pcap").string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are
        // flushed before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// The first difference, not two dumps of megabytes.
void ExpectSameReading(const FileReading& alone, const FileReading& blocks) {
    EXPECT_EQ(alone.opened, blocks.opened);
    EXPECT_EQ(alone.frames.size(), blocks.frames.size());
    // Only the frames both readings have are compared; a difference in number has already been
    // reported above.
    for (std::size_t i = 0; i < std::min(alone.frames.size(), blocks.frames.size()); ++i) {
        if (alone.frames[i] == blocks.frames[i]) continue;
        ADD_FAILURE() << "frame " << i << ": " << alone.frames[i].bytes.size() << " bytes at "
                      << alone.frames[i].arrivalMicros << " from libpcap, " << blocks.frames[i].bytes.size()
                      << " bytes at " << blocks.frames[i].arrivalMicros << " in blocks";
        break;
    }
    EXPECT_EQ(alone.last, blocks.last);
    EXPECT_EQ(alone.error, blocks.error);
}

// Writes each case to disk and reads it twice, by libpcap alone and through ReadInBlocks, then
// compares the two readings and how the second came about.
TEST_F(PcapFileRecordsTest, EveryFileReadsAsLibpcapAloneReadsIt) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes());
        const FileReading alone = testing::ReadWithLibpcap(path);
        ASSERT_TRUE(alone.opened) << alone.error;
        const BlockReading blocks = testing::ReadInBlocks(path);
        ExpectSameReading(alone, blocks.reading);
        // Equal readings alone would also result if the reader declined every file, so these
        // counts show that it did the work where it should.
        EXPECT_EQ(blocks.used, c.used);
        EXPECT_EQ(blocks.takenInBlocks, c.takenInBlocks);
        EXPECT_EQ(blocks.handedOn, c.handedOn);
        // Checks libpcap's own ending against the table, so a file meant to be broken can't slip
        // through as two readings that agree on a clean end.
        EXPECT_EQ(alone.last, c.last) << alone.error;
    }
}

// Stamps worked by hand, so that libpcap's reading is not the only witness:
// seconds past 2^31 are before 1970 in a file of this host's byte order and
// after 2038 in one of the other order.
TEST_F(PcapFileRecordsTest, StampsArriveInMicroseconds) {
    struct StampCase {
        bool swapped;
        std::uint32_t magic;
        std::int64_t first, second;
    };
    const StampCase cases[] = {
        {false, kNanoMagic, 1999999, -1000000 + 1},
        {true, kNanoMagic, 1999999, 4294967295000000 + 1},
        {false, kMicroMagic, 1000999999, -2147483648000000 + 1999},
        {true, kMicroMagic, 1000999999, 2147483648000000 + 1999},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.swapped ? "swapped" : "native");
        // The second record's seconds have the top bit set. 0xffffffff is -1 natively and
        // 4294967295 swapped; 0x80000000 is -2147483648 natively and 2147483648 swapped.
        const std::uint32_t late = c.magic == kNanoMagic ? 0xffffffffu : 0x80000000u;
        // In a microsecond file the fraction 999999999 is added as it is, so second 1 arrives at
        // 1000000 + 999999999 = 1000999999. In a nanosecond file it is divided by 1000 first,
        // giving 1999999.
        const std::string path = Write(
            FileBytes(c.swapped).Header(c.magic, 65535).Record(1, 999999999, 10).Record(late, 1999, 10).bytes);
        const BlockReading blocks = testing::ReadInBlocks(path);
        // Has to be an ASSERT, as the lines below index the first two frames.
        ASSERT_EQ(blocks.takenInBlocks, 2u);
        EXPECT_EQ(blocks.reading.frames[0].arrivalMicros, c.first);
        EXPECT_EQ(blocks.reading.frames[1].arrivalMicros, c.second);
        ExpectSameReading(testing::ReadWithLibpcap(path), blocks.reading);
    }
}

TEST_F(PcapFileRecordsTest, StreamsAreLeftToLibpcap) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto bytes = FileBytes(false).Header(kMicroMagic, 65535).Record(1, 0, 60).bytes;
    // Opening a FIFO blocks until its other end is opened too, so writing and reading from one
    // thread would hang.
    std::thread feed([&] {
        std::FILE* writer = std::fopen(fifo.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), writer);
        std::fclose(writer);
    });
    char errors[PCAP_ERRBUF_SIZE];
    pcap_t* handle = pcap_open_offline(fifo.c_str(), errors);
    // EXPECT and not ASSERT: returning here would destroy the thread object before it is joined,
    // which ends the program.
    EXPECT_NE(handle, nullptr) << errors;
    if (handle != nullptr) {
        // The reader must decline without having consumed anything, since bytes taken from a pipe
        // can't be read again; the single frame still arriving through libpcap below shows that.
        EXPECT_EQ(PcapFileRecords::For(handle), nullptr);
        FileReading reading;
        testing::ReadOnWithLibpcap(handle, reading);
        EXPECT_EQ(reading.frames.size(), 1u);
        pcap_close(handle);
    }
    // The thread uses `fifo` and `bytes` by reference, so it must finish before they go out of
    // scope.
    feed.join();
}

}  // namespace
}  // namespace vellox
