#pragma once
// Plays a pcap or pcapng capture file as if it were an adapter: the adapter
// name is the file's name, the hardware address is the one given, and the
// end of the file counts as a stop request.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/PcapDriver.h"

namespace vellox {

class OfflineDriver : public PcapFrameSource {
  public:
    // `onEnd` runs once, on the receiving thread, when every frame of the file
    // has been handed out.
    OfflineDriver(std::string path, const std::uint8_t station[6], std::function<void()> onEnd);
    ~OfflineDriver() override;

    // Whether `path` is an Ethernet capture this device can play; false with a
    // one-line reason.
    static bool Probe(const std::string& path, std::string& reason);

  protected:
    std::uint32_t OpenDevice() override;
    void CloseDevice() override;
    std::uint32_t BindDevice(const std::string& adapterKey) override;
    std::string DeviceName() override;
    std::uint32_t DeviceAddress(std::uint8_t address[6]) override;
    std::uint32_t SetPacketFilter(std::uint32_t) override { return 0; }
    bool Deliver(int timeoutMs) override;

  private:
    // Opens the file; 0 or an error number, with `reason` filled in.
    static std::uint32_t OpenFile(const std::string& path, pcap_t** handle, std::string& reason);

    std::string path_;
    std::uint8_t station_[6];
    std::function<void()> onEnd_;
    pcap_t* handle_ = nullptr;
    bool ended_ = false;
    bool endReported_ = false;
};

}  // namespace vellox
