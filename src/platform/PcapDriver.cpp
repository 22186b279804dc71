#include "platform/PcapDriver.h"

#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/CaptureStamp.h"
#include "platform/NetworkInterfaces.h"
#include "platform/ProfileNames.h"
#include "platform/SettingsStore.h"

namespace vellox {

namespace {

constexpr int kArpHardwareEthernet = 1;
// What the kernel puts before each frame in a ring block: its header, the
// link address, alignment. Used to tell how much of the ring a frame takes.
constexpr std::uint64_t kRingFrameOverhead = 80;

int SettingWithin(const char* entry, int fallback, int longest) {
    const int value = Profile().GetProfileInt(profile::kAdvanced, entry, fallback);
    return value >= 1 && value <= longest ? value : fallback;
}

// Takes only the negative results of pcap_activate; positive ones are warnings, and the capture
// runs in spite of them.
std::uint32_t ActivationError(int status) {
    switch (status) {
        case PCAP_ERROR_NO_SUCH_DEVICE:
            return kDriverErrorFileNotFound;
        case PCAP_ERROR_PERM_DENIED:
        case PCAP_ERROR_PROMISC_PERM_DENIED:
            return kDriverErrorAccessDenied;
        case PCAP_ERROR_IFACE_NOT_UP:
            return kDriverErrorDeviceNotConnected;
        default:
            return kDriverErrorGenFailure;
    }
}

}  // namespace

// --- PcapFrameSource

int PcapFrameSource::DispatchFrom(pcap_t* handle) {
    int wanted = FramesWanted();
    if (wanted <= 0) return 0;  // a count of 0 would mean "everything" to libpcap
    dispatching_ = handle;
    const int result = pcap_dispatch(handle, wanted, &PcapFrameSource::OnFrame,
                                     reinterpret_cast<u_char*>(this));
    dispatching_ = nullptr;
    return result;
}

int PcapFrameSource::DispatchOne(pcap_t* handle) {
    if (FramesWanted() <= 0) return 0;
    dispatching_ = handle;
    const int result =
        pcap_dispatch(handle, 1, &PcapFrameSource::OnFrame, reinterpret_cast<u_char*>(this));
    dispatching_ = nullptr;
    return result;
}

void PcapFrameSource::OnFrame(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
    auto* source = reinterpret_cast<PcapFrameSource*>(user);
    const std::uint64_t record = source->CountRecord();
    if (source->refusedRecord_ != 0) return;  // the rest of a broken-off dispatch
    // The capture's own stamp: the kernel's arrival time, or the file's time.
    std::int64_t micros = 0;
    if (!StampMicros(header->ts.tv_sec, header->ts.tv_usec, micros) &&
        source->refuseUnfitStamps_) {
        source->refusedRecord_ = record;
        pcap_breakloop(source->dispatching_);
        return;
    }
    source->bytesSeen_ += header->caplen;
    source->CompleteRead(bytes, header->caplen, micros);
}

void PcapFrameSource::Idle(int timeoutMs) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}

// --- PcapDriver

PcapDriver::~PcapDriver() { ReleaseHandle(); }

void PcapDriver::PublishStatistics() {
    struct pcap_stat counters {};
    if (handle_ == nullptr || !active_ || pcap_stats(handle_, &counters) != 0) return;
    // libpcap's counters are 32 bits wide: they are carried on past a wrap.
    auto widen = [](std::uint64_t& total, std::uint32_t now, std::uint32_t& last) {
        total += static_cast<std::uint32_t>(now - last);
        last = now;
    };
    widen(statistics_.received, counters.ps_recv, lastRaw_[0]);
    widen(statistics_.droppedKernel, counters.ps_drop, lastRaw_[1]);
    widen(statistics_.droppedInterface, counters.ps_ifdrop, lastRaw_[2]);
    statistics_.live = true;
    PublishCaptureStatistics(statistics_);
    // The kernel counts every frame it took or dropped; what it took and we
    // have not handed on yet still lies in the ring.
    const std::uint64_t taken = statistics_.received - std::min(statistics_.received,
                                                                statistics_.droppedKernel);
    const std::uint64_t handed = FramesHanded();
    const std::uint64_t waiting = taken > handed ? taken - handed : 0;
    const std::uint64_t meanBytes = handed > 0 ? BytesSeen() / handed : 64;
    ringFilled_ = ringBytes_ <= 0 ? 0.0
                                  : std::min(1.0, static_cast<double>(waiting) *
                                                      static_cast<double>(meanBytes + kRingFrameOverhead) /
                                                      ringBytes_);
}

int PcapDriver::ReadsWaiting(int posted) const {
    return static_cast<int>(std::lround(ringFilled_ * posted));
}

bool PcapDriver::CreateHandle(char* errors) {
    handle_ = pcap_create(interface_.c_str(), errors);
    if (handle_ == nullptr) return false;
    // Without immediate mode libpcap takes the kernel's block ring, which
    // wakes us once per block instead of once per frame.
    const int megabytes =
        SettingWithin(profile::kCaptureRing, profile::defaults::kCaptureRing, kLongestRingMegabytes);
    const int timeoutMs = SettingWithin(profile::kCaptureTimeout, profile::defaults::kCaptureTimeout,
                                        kLongestTimeoutMs);
    ringBytes_ = megabytes << 20;
    pcap_set_snaplen(handle_, static_cast<int>(kLongestEthernetFrame));
    pcap_set_buffer_size(handle_, ringBytes_);
    pcap_set_timeout(handle_, timeoutMs);
    return true;
}

void PcapDriver::ReleaseHandle() {
    PublishStatistics();  // the last counts, before they go with the handle
    if (handle_ != nullptr) pcap_close(handle_);
    handle_ = nullptr;
    active_ = false;
}

std::uint32_t PcapDriver::OpenDevice() { return 0; }

void PcapDriver::CloseDevice() {
    ReleaseHandle();
    interface_.clear();
    failed_ = false;
}

std::uint32_t PcapDriver::BindDevice(const std::string& adapterKey) {
    if (!IsInterfaceName(adapterKey) || if_nametoindex(adapterKey.c_str()) == 0) {
        SetFailureDetail("\"" + adapterKey + "\" is not a network interface of this machine");
        return kDriverErrorFileNotFound;
    }
    int type = InterfaceHardwareType(adapterKey);
    if (type != kArpHardwareEthernet) {
        SetFailureDetail(adapterKey + " is not an Ethernet adapter (hardware type " +
                         std::to_string(type) + ")");
        return kDriverErrorNotSupported;
    }
    ReleaseHandle();
    interface_ = adapterKey;
    char errors[PCAP_ERRBUF_SIZE] = {};
    if (!CreateHandle(errors)) {
        SetFailureDetail(errors);
        interface_.clear();
        return kDriverErrorGenFailure;
    }
    return 0;
}

std::uint32_t PcapDriver::DeviceAddress(std::uint8_t address[6]) {
    if (!InterfaceHardwareAddress(interface_, address)) {
        SetFailureDetail("no hardware address for \"" + interface_ + "\"");
        return kDriverErrorNotSupported;
    }
    return 0;
}

std::uint32_t PcapDriver::SetPacketFilter(std::uint32_t filter) {
    if (handle_ == nullptr) return kDriverErrorInvalidHandle;
    if (active_) return 0;  // the filter is fixed once capture runs
    return Activate((filter & kPacketTypePromiscuous) != 0);
}

std::uint32_t PcapDriver::Activate(bool promiscuous) {
    pcap_set_promisc(handle_, promiscuous ? 1 : 0);
    int status = pcap_activate(handle_);
    if (status < 0) {
        SetFailureDetail(interface_ + ": " + pcap_geterr(handle_));
        std::uint32_t error = ActivationError(status);
        // A handle whose activation failed cannot be activated again.
        pcap_close(handle_);
        char errors[PCAP_ERRBUF_SIZE] = {};
        CreateHandle(errors);
        return error;
    }
    if (pcap_datalink(handle_) != DLT_EN10MB) {
        SetFailureDetail(interface_ + " does not deliver Ethernet frames");
        ReleaseHandle();
        return kDriverErrorNotSupported;
    }
    char errors[PCAP_ERRBUF_SIZE] = {};
    pcap_setnonblock(handle_, 1, errors);
    SetLongestFrame(kLongestEthernetFrame);
    ringBehind_ = false;
    active_ = true;
    return 0;
}

bool PcapDriver::Deliver(int timeoutMs) {
    NoteCaptureAlive();
    // libpcap's counters, and with them how much of the ring waits, ten
    // times a second: the light follows a backlog that builds up and goes.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastStatistics_ >= std::chrono::milliseconds(100)) {
        lastStatistics_ = now;
        PublishStatistics();
    }
    if (failed_ || handle_ == nullptr || FramesWanted() == 0) {
        Idle(timeoutMs);
        return true;
    }
    if (!active_) {
        std::uint32_t error = Activate(false);
        if (error != 0) {
            failed_ = true;
            FailRead(error);
            return true;
        }
    }
    if (!announcedActive_) {
        announcedActive_ = true;
        NoteCaptureActive();
    }
    // The one wait: on the ring, and only once a batch has emptied it. A
    // block the poll names ready is taken by libpcap without a poll of its own.
    if (!ringBehind_) {
        struct pollfd ready = {pcap_get_selectable_fd(handle_), POLLIN, 0};
        if (ready.fd < 0) {
            Idle(timeoutMs);
            return true;
        }
        // After a network-down error libpcap has to be asked again, ready or
        // not, to find out whether the interface went away or only down.
        const bool libpcapAsks = pcap_get_required_select_timeout(handle_) != nullptr;
        const int woken = poll(&ready, 1, timeoutMs);
        if (woken < 0 && errno == EINTR) return true;
        if (woken == 0 && !libpcapAsks) return true;
    }
    const int wanted = FramesWanted();
    int delivered = DispatchFrom(handle_);
    ringBehind_ = delivered >= wanted;
    if (delivered < 0) {
        // Typically the interface went down or was removed: say so once, then
        // leave the reads posted so that the loop only waits from now on.
        SetFailureDetail(interface_ + ": " + pcap_geterr(handle_));
        failed_ = true;
        FailRead(kDriverErrorDeviceNotConnected);
    }
    return true;
}

}  // namespace vellox
