#include "platform/OfflineDriver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vellox {

namespace {
constexpr std::size_t kReadBufferBytes = 1 << 20;
}  // namespace

OfflineDriver::OfflineDriver(std::string path, const std::uint8_t station[6],
                             std::function<void()> onEnd)
    : path_(std::move(path)), onEnd_(std::move(onEnd)) {
    std::memcpy(station_, station, sizeof station_);
}

OfflineDriver::~OfflineDriver() { CloseDevice(); }

std::uint32_t OfflineDriver::OpenFile(const std::string& path, pcap_t** handle,
                                      std::string& reason) {
    *handle = nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        int error = errno;
        reason = path + ": " + std::strerror(error);
        if (error == ENOENT || error == ENOTDIR) return kDriverErrorFileNotFound;
        if (error == EACCES || error == EPERM) return kDriverErrorAccessDenied;
        return kDriverErrorGenFailure;
    }
    // Large reads: a capture is played as fast as the disk gives it, and the
    // default buffer would make a system call every few frames.
    std::setvbuf(file, nullptr, _IOFBF, kReadBufferBytes);
    char errors[PCAP_ERRBUF_SIZE] = {};
    *handle = pcap_fopen_offline(file, errors);  // owns the file from here on
    if (*handle == nullptr) {
        std::fclose(file);
        reason = path + ": not a capture file (" + errors + ")";
        return kDriverErrorInvalidData;
    }
    return 0;
}

bool OfflineDriver::Probe(const std::string& path, std::string& reason) {
    pcap_t* handle = nullptr;
    if (OpenFile(path, &handle, reason) != 0) return false;
    int link = pcap_datalink(handle);
    pcap_close(handle);
    if (link != DLT_EN10MB) {
        const char* name = pcap_datalink_val_to_name(link);
        reason = path + ": not an Ethernet capture (link type " +
                 (name ? std::string(name) : std::to_string(link)) + ")";
        return false;
    }
    return true;
}

std::uint32_t OfflineDriver::OpenDevice() {
    std::string reason;
    std::uint32_t error = OpenFile(path_, &handle_, reason);
    if (error != 0) SetFailureDetail(reason);
    ended_ = false;
    endReported_ = false;
    return error;
}

void OfflineDriver::CloseDevice() {
    if (handle_ != nullptr) pcap_close(handle_);
    handle_ = nullptr;
}

std::uint32_t OfflineDriver::BindDevice(const std::string&) {
    if (handle_ == nullptr) return kDriverErrorInvalidHandle;
    if (pcap_datalink(handle_) != DLT_EN10MB) {
        SetFailureDetail(path_ + " does not hold Ethernet frames");
        return kDriverErrorNotSupported;
    }
    return 0;
}

std::string OfflineDriver::DeviceName() {
    std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::uint32_t OfflineDriver::DeviceAddress(std::uint8_t address[6]) {
    std::memcpy(address, station_, sizeof station_);
    return 0;
}

bool OfflineDriver::Deliver(int timeoutMs) {
    if (!ended_ && handle_ != nullptr && PendingReads() > 0) {
        int delivered = DispatchFrom(handle_);
        if (delivered > 0) return true;
        if (delivered < 0) {
            // A cut-off record: report it on the oldest read, then end as at the end of the file.
            SetFailureDetail(path_ + ": " + pcap_geterr(handle_));
            FailRead(kDriverErrorHandleEof);
            ended_ = true;
            return true;
        }
        ended_ = true;
    }
    if (ended_ && !endReported_) {
        endReported_ = true;
        if (onEnd_) {
            onEnd_();
            return true;
        }
    }
    Idle(timeoutMs);
    return true;
}

}  // namespace vellox
