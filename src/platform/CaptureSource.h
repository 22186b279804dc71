#pragma once
// A pcap or pcapng capture opened once, from a plain file, a FIFO or
// standard input ("-"). A FIFO or pipe is read in one pass as it arrives;
// nothing is opened or read twice, so a writer's stream is never lost.
#include <pcap/pcap.h>

#include <atomic>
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

    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    // Opens `path` ("-": standard input). For a FIFO or pipe it waits until
    // the writer has sent the whole header, asking `keepWaiting` every 100 ms
    // while nothing comes; when that says no, it gives up. Null on failure, with a one-line `reason`
    // and a driver error number in `error` (kDriverErrorOperationAborted
    // when given up). Once `cancel` is set, a read of a stream that waits
    // for its writer fails within 100 ms, so a stop request is never held up.
    static std::unique_ptr<CaptureSource> Open(const std::string& path,
                                               const std::function<bool()>& keepWaiting,
                                               std::string& reason, std::uint32_t& error,
                                               CancelFlag cancel = nullptr);

    pcap_t* handle() const { return handle_; }
    int dataLink() const { return pcap_datalink(handle_); }
    // A FIFO, pipe, terminal or socket: frames arrive while it is read.
    bool IsStream() const { return stream_; }
    // The cancel flag was set: a failed read is the stop, not a fault.
    bool Cancelled() const { return cancel_ && *cancel_; }

  private:
    CaptureSource(pcap_t* handle, bool stream, CancelFlag cancel)
        : handle_(handle), stream_(stream), cancel_(std::move(cancel)) {}

    pcap_t* handle_;
    bool stream_;
    CancelFlag cancel_;
};

}  // namespace vellox
