#include "platform/PcapDriver.h"

#include <net/if.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "platform/CaptureStamp.h"
#include "platform/NetworkInterfaces.h"

namespace vellox {

namespace {

constexpr int kArpHardwareEthernet = 1;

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
    int wanted = PendingReads();
    if (wanted <= 0) return 0;  // a count of 0 would mean "everything" to libpcap
    dispatching_ = handle;
    const int result = pcap_dispatch(handle, wanted, &PcapFrameSource::OnFrame,
                                     reinterpret_cast<u_char*>(this));
    dispatching_ = nullptr;
    return result;
}

int PcapFrameSource::DispatchOne(pcap_t* handle) {
    if (PendingReads() <= 0) return 0;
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
    char errors[PCAP_ERRBUF_SIZE] = {};
    handle_ = pcap_create(adapterKey.c_str(), errors);
    if (handle_ == nullptr) {
        SetFailureDetail(errors);
        return kDriverErrorGenFailure;
    }
    pcap_set_snaplen(handle_, static_cast<int>(kMaxFrameSize));
    pcap_set_immediate_mode(handle_, 1);
    pcap_set_buffer_size(handle_, kKernelBufferBytes);
    interface_ = adapterKey;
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
        handle_ = pcap_create(interface_.c_str(), errors);
        if (handle_ != nullptr) {
            pcap_set_snaplen(handle_, static_cast<int>(kMaxFrameSize));
            pcap_set_immediate_mode(handle_, 1);
            pcap_set_buffer_size(handle_, kKernelBufferBytes);
        }
        return error;
    }
    if (pcap_datalink(handle_) != DLT_EN10MB) {
        SetFailureDetail(interface_ + " does not deliver Ethernet frames");
        ReleaseHandle();
        return kDriverErrorNotSupported;
    }
    char errors[PCAP_ERRBUF_SIZE] = {};
    pcap_setnonblock(handle_, 1, errors);
    active_ = true;
    return 0;
}

bool PcapDriver::Deliver(int timeoutMs) {
    NoteCaptureAlive();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastStatistics_ >= std::chrono::seconds(1)) {
        lastStatistics_ = now;
        PublishStatistics();
    }
    if (failed_ || handle_ == nullptr || PendingReads() == 0) {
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
    int delivered = DispatchFrom(handle_);
    if (delivered == 0) {
        struct pollfd ready = {pcap_get_selectable_fd(handle_), POLLIN, 0};
        if (ready.fd < 0) {
            Idle(timeoutMs);
        } else if (poll(&ready, 1, timeoutMs) > 0) {
            delivered = DispatchFrom(handle_);
        }
    }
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
