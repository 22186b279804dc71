#pragma once
// Packet devices built on libpcap: live capture on a network interface, and
// the frame delivery they share with the capture-file player.
#include <pcap/pcap.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/CaptureStatistics.h"

#include "platform/PacketDriverBase.h"

namespace vellox {

// Fills posted reads from a libpcap handle, oldest read first, or hands its
// frames on in place from libpcap's own memory.
class PcapFrameSource : public PacketDriverBase {
  public:
    bool HandsFramesInPlace() const override { return true; }

  protected:
    // Hands as many frames as are wanted and have arrived; the result of pcap_dispatch.
    int DispatchFrom(pcap_t* handle);
    // Hands at most one frame; the result of pcap_dispatch.
    int DispatchOne(pcap_t* handle);
    // Waits `timeoutMs` where nothing can arrive, so that the receive loop does not spin.
    static void Idle(int timeoutMs);

    // Counts a record handed out without libpcap; its number, from 1.
    std::uint64_t CountRecord() { return ++records_; }
    // A capture file's record whose time stamp does not fit ends the
    // dispatch and is not handed out; a live capture's gets the engine's
    // clock instead (0) and runs on.
    void RefuseUnfitStamps() { refuseUnfitStamps_ = true; }
    // The number of the record refused so, 0 while none was.
    std::uint64_t RefusedRecord() const { return refusedRecord_; }
    // A capture read again from its first record.
    void RestartRecords() { records_ = refusedRecord_ = 0; }
    // Captured bytes of the frames libpcap has handed out.
    std::uint64_t BytesSeen() const { return bytesSeen_; }

  private:
    static void OnFrame(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes);

    pcap_t* dispatching_ = nullptr;
    std::uint64_t records_ = 0;
    bool refuseUnfitStamps_ = false;
    std::uint64_t refusedRecord_ = 0;
    std::uint64_t bytesSeen_ = 0;
};

// Live capture: bind = the interface named by the adapter key, name = that
// interface, address = its hardware address; the promiscuous filter switches
// promiscuous reception on. Ethernet interfaces only. The kernel fills a
// ring of blocks (Advanced/CaptureRing megabytes) and hands a block over
// once it is full or CaptureTimeout milliseconds old; the frames go on from
// the ring in place, a block at a time.
class PcapDriver : public PcapFrameSource {
  public:
    // Bounds of the two settings; a value outside them takes the default.
    static constexpr int kLongestRingMegabytes = 1024;
    static constexpr int kLongestTimeoutMs = 500;  // a report still shows within the second

    ~PcapDriver() override;
    // The share of the ring that holds frames not yet handed on, as of the
    // last count (ten times a second).
    int ReadsWaiting(int posted) const override;

  protected:
    std::uint32_t OpenDevice() override;
    void CloseDevice() override;
    std::uint32_t BindDevice(const std::string& adapterKey) override;
    std::string DeviceName() override { return interface_; }
    std::uint32_t DeviceAddress(std::uint8_t address[6]) override;
    std::uint32_t SetPacketFilter(std::uint32_t filter) override;
    bool Deliver(int timeoutMs) override;

  private:
    // Starts capturing; 0 or an error number (with the detail set).
    std::uint32_t Activate(bool promiscuous);
    // A new handle on the interface, with the ring, block time-out and snap length set.
    bool CreateHandle(char* errors);
    void ReleaseHandle();
    // pcap_stats into the program's capture statistics.
    void PublishStatistics();

    pcap_t* handle_ = nullptr;
    std::string interface_;
    bool active_ = false;
    bool failed_ = false;  // the interface went away: reads no longer complete
    bool announcedActive_ = false;
    CaptureStatistics statistics_;
    std::uint32_t lastRaw_[3] = {};  // libpcap's last received, dropped, interface-dropped
    std::chrono::steady_clock::time_point lastStatistics_{};
    int ringBytes_ = 0;
    bool ringBehind_ = false;  // the last batch was full: more frames wait, no need to poll
    double ringFilled_ = 0;    // share of the ring waiting, 0 to 1
};

}  // namespace vellox
