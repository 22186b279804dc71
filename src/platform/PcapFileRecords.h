#pragma once
// The records of a capture file, read in large blocks and handed out in
// place: a file is played without libpcap's reads and copy per frame. Taken
// here: classic pcap (version 2.4, either byte order, microsecond or
// nanosecond stamps) and the enhanced packet blocks of a pcapng file's one
// interface with microsecond stamps. libpcap has opened the file and checked
// its header already; every record this reader does not know how to take as
// it stands (an impossible length, one cut off at the end, a failing read,
// any other pcapng block) is left to libpcap, whose stream is moved to that
// record, so that the frames, the errors and their wording stay libpcap's.
// The file is mapped into memory where it can be (`MappedCapture`), else read
// with pread; a mapped file that is cut short while it is read ends as
// Failed, with that said.
#include <pcap/pcap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MappedCapture.h"

namespace vellox {

class PcapFileRecords {
  public:
    struct Frame {
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;  // the captured length
        std::int64_t arrivalMicros = 0;
    };
    enum class Next {
        Frame,     // `frame` holds the next record, valid until the next call
        End,       // the file ended after a whole record
        Elsewhere,  // libpcap's stream stands at the next record: read on with libpcap
        Failed      // libpcap's stream could not be moved there; see Failure()
    };

    // For a capture `handle` opened from a plain file and not yet read past
    // its header; null when the file is not of a kind taken here, or is one
    // of the other byte order whose frames libpcap rewrites (USB, netfilter
    // log and cooked link types).
    static std::unique_ptr<PcapFileRecords> For(pcap_t* handle);

    Next Take(Frame& frame);
    const std::string& Failure() const { return failure_; }

  private:
    enum class Format { Classic, ClassicNanoseconds, Ng };
    // What the buffer's next record is: taken (`size` bytes), not yet whole
    // in the buffer, or one to leave to libpcap.
    enum class Parse { Taken, Partial, Foreign };

    PcapFileRecords(pcap_t* handle, int fd, std::int64_t offset, bool swapped, Format format,
                    std::uint32_t longest);
    static bool IsClassicHeader(int fd, std::int64_t at, bool swapped, Format& format);
    static bool IsNgHeader(int fd, std::int64_t first, bool swapped, Format& format);
    static bool MicrosecondInterface(const std::uint8_t* block, std::uint32_t total, bool swapped);
    Parse ParseClassic(const std::uint8_t* record, std::size_t available, Frame& frame,
                       std::size_t& size) const;
    Parse ParseNg(const std::uint8_t* block, std::size_t available, Frame& frame,
                  std::size_t& size) const;
    // Moves what is left to the front and reads on: 1, 0 at the file's end, -1 on a failure.
    int Refill();
    Next HandToLibpcap();
    const std::uint8_t* Base() const { return mapped_ ? mapped_->data() : buffer_.data(); }
    // The mapped file lost its bytes before `end`: Failed, with the reason.
    bool LostItsEnd(std::size_t end);

    pcap_t* handle_;
    int fd_;
    std::int64_t fileOffset_;  // of the first byte after the buffer's contents
    bool swapped_;
    Format format_;
    std::uint32_t longest_;  // the longest captured length taken here
    std::unique_ptr<MappedCapture> mapped_;  // the whole file, when mapped
    std::vector<std::uint8_t> buffer_;       // when not
    std::size_t start_ = 0;  // the next record in the buffer (the mapping)
    std::size_t end_ = 0;
    std::string failure_;
};

}  // namespace vellox
