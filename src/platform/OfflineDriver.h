#pragma once
// Plays a pcap or pcapng capture as if it were an adapter: the adapter name
// is the file's name, the hardware address is the one given, and the end of
// the capture counts as a stop request. Ethernet, Linux cooked and raw IP
// captures are played; the frames are handed on as they are, so the engine
// must be told the link type.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/CaptureSource.h"
#include "platform/PcapDriver.h"
#include "platform/PcapFileRecords.h"

namespace vellox {

class OfflineDriver : public PcapFrameSource {
  public:
    // Runs once, on the receiving thread, when the capture has ended: with
    // true when every frame was handed out, false when it turned out
    // unreadable part way (a record cut off, an impossible length or time
    // stamp, an interface whose frames cannot be decoded).
    using EndHandler = std::function<void(bool readToTheEnd)>;

    // Opens `path` when the device is opened.
    OfflineDriver(std::string path, const std::uint8_t station[6], EndHandler onEnd);
    // Plays a capture opened already (once: a FIFO cannot be opened again).
    OfflineDriver(std::unique_ptr<CaptureSource> source, std::string path,
                  const std::uint8_t station[6], EndHandler onEnd);
    ~OfflineDriver() override;

  protected:
    std::uint32_t OpenDevice() override;
    void CloseDevice() override;
    std::uint32_t BindDevice(const std::string& adapterKey) override;
    std::string DeviceName() override;
    std::uint32_t DeviceAddress(std::uint8_t address[6]) override;
    std::uint32_t SetPacketFilter(std::uint32_t) override { return 0; }
    bool Deliver(int timeoutMs) override;

  private:
    // A plain file's frames, in place where it is a classic pcap file, else
    // through libpcap: as pcap_dispatch counts, -1 when it turned out unreadable.
    int DeliverFromFile();

    std::string path_;
    std::uint8_t station_[6];
    EndHandler onEnd_;
    std::unique_ptr<CaptureSource> opened_;  // handed in, not yet used
    std::unique_ptr<CaptureSource> source_;
    std::unique_ptr<PcapFileRecords> records_;  // until libpcap takes over
    bool recordsTried_ = false;
    std::string failure_;  // why the file became unreadable, where not libpcap's
    bool ended_ = false;
    bool readToTheEnd_ = true;
    bool endReported_ = false;
};

}  // namespace vellox
