#pragma once
// The records of a classic pcap file (version 2.4, either byte order,
// microsecond or nanosecond stamps), read in large blocks and handed out in
// place: a file is played without libpcap's two reads and copy per frame.
// libpcap has opened the file and checked its header already; every record
// this reader does not know how to take as it stands (an impossible length,
// one cut off at the end, a failing read) is left to libpcap, whose stream is
// moved to that record, so that the frames, the errors and their wording
// stay libpcap's own.
#include <pcap/pcap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // its header; null when it is not a classic version 2.4 pcap file, or is
    // one of the other byte order whose frames libpcap rewrites (USB, netfilter
    // log and cooked link types).
    static std::unique_ptr<PcapFileRecords> For(pcap_t* handle);

    Next Take(Frame& frame);
    const std::string& Failure() const { return failure_; }

  private:
    PcapFileRecords(pcap_t* handle, int fd, std::int64_t offset, bool swapped, bool nanoseconds,
                    std::uint32_t longest);
    // Moves what is left to the front and reads on: 1, 0 at the file's end, -1 on a failure.
    int Refill();
    Next HandToLibpcap();

    pcap_t* handle_;
    int fd_;
    std::int64_t fileOffset_;  // of the first byte after the buffer's contents
    bool swapped_;
    bool nanoseconds_;
    std::uint32_t longest_;  // the longest captured length taken here
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // the next record in the buffer
    std::size_t end_ = 0;
    std::string failure_;
};

}  // namespace vellox
