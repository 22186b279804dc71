#pragma once
// A pcap or pcapng capture opened once, from a plain file, a FIFO or
// standard input ("-"). A FIFO or pipe is read in one pass as it arrives;
// nothing is opened or read twice, so a writer's stream is never lost.
#include <pcap/pcap.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vellox {

class CaptureSource {
  public:
    ~CaptureSource();
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    // Opens `path` ("-": standard input). For a FIFO or pipe it waits until
    // the writer has sent something, asking `keepWaiting` every 100 ms; when
    // that says no, it gives up. Null on failure, with a one-line `reason`
    // and a driver error number in `error` (kDriverErrorOperationAborted
    // when given up).
    static std::unique_ptr<CaptureSource> Open(const std::string& path,
                                               const std::function<bool()>& keepWaiting,
                                               std::string& reason, std::uint32_t& error);

    pcap_t* handle() const { return handle_; }
    int dataLink() const { return pcap_datalink(handle_); }
    // A FIFO, pipe, terminal or socket: frames arrive while it is read.
    bool IsStream() const { return stream_; }
    // Waits at most `timeoutMs` until a stream has bytes to read (or has
    // ended); a plain file always has.
    bool WaitReadable(int timeoutMs) const;

  private:
    CaptureSource(pcap_t* handle, int fd, bool stream) : handle_(handle), fd_(fd), stream_(stream) {}

    pcap_t* handle_;
    int fd_;
    bool stream_;
};

}  // namespace vellox
