#include "platform/OfflineDriver.h"

#include <cstring>

#include "platform/CaptureStatistics.h"
#include "platform/LinkType.h"

namespace vellox {

OfflineDriver::OfflineDriver(std::string path, const std::uint8_t station[6], EndHandler onEnd)
    : path_(std::move(path)), onEnd_(std::move(onEnd)) {
    std::memcpy(station_, station, sizeof station_);
    RefuseUnfitStamps();
}

OfflineDriver::OfflineDriver(std::unique_ptr<CaptureSource> source, std::string path,
                             const std::uint8_t station[6], EndHandler onEnd)
    : OfflineDriver(std::move(path), station, std::move(onEnd)) {
    // Waits here until OpenDevice moves it into source_; a later open finds opened_ null and goes
    // by path_ instead.
    opened_ = std::move(source);
}

OfflineDriver::~OfflineDriver() { CloseDevice(); }

std::uint32_t OfflineDriver::OpenDevice() {
    ended_ = false;
    readToTheEnd_ = true;
    endReported_ = false;
    records_.reset();
    recordsTried_ = false;
    failure_.clear();
    RestartRecords();
    if (opened_) {
        source_ = std::move(opened_);
        return 0;
    }
    std::string reason;
    std::uint32_t error = 0;
    source_ = CaptureSource::Open(path_, nullptr, reason, error);
    if (!source_) SetFailureDetail(reason);
    return source_ ? 0 : error;
}

void OfflineDriver::CloseDevice() {
    records_.reset();  // reads the source's file
    source_.reset();
}

std::uint32_t OfflineDriver::BindDevice(const std::string&) {
    if (!source_) return kDriverErrorInvalidHandle;
    const std::optional<LinkType> link = LinkTypeOfDataLink(source_->dataLink());
    if (!link) {
        SetFailureDetail(path_ + " holds frames of link type " + DataLinkName(source_->dataLink()) +
                         ", which cannot be decoded");
        return kDriverErrorNotSupported;
    }
    SetLongestFrame(LongestFrameOf(*link, pcap_snapshot(source_->handle())));
    return 0;
}

std::string OfflineDriver::DeviceName() {
    if (path_ == "-") return "standard input";
    std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::uint32_t OfflineDriver::DeviceAddress(std::uint8_t address[6]) {
    std::memcpy(address, station_, sizeof station_);
    return 0;
}

bool OfflineDriver::Deliver(int timeoutMs) {
    NoteCaptureAlive();
    if (!ended_ && source_ && FramesWanted() > 0) {
        NoteCaptureActive();
        // A stream one frame at a time, since each read may wait for the writer.
        int delivered = source_->IsStream() ? DispatchOne(source_->handle()) : DeliverFromFile();
        if (RefusedRecord() != 0) {
            // The frames before it went out; the file is damaged from here.
            failure_ = "record " + std::to_string(RefusedRecord()) +
                       " is damaged: its time stamp is out of range";
            delivered = -1;
        }
        if (delivered > 0) return true;
        if (delivered < 0) {
            ended_ = true;
            readToTheEnd_ = false;
            if (source_->Cancelled()) return true;  // a stop request, no fault
            // Unreadable from here on: report it on the oldest read, then end.
            SetFailureDetail(path_ + ": " +
                             (failure_.empty() ? pcap_geterr(source_->handle()) : failure_));
            FailRead(kDriverErrorHandleEof);
            return true;
        }
        ended_ = true;
    }
    if (ended_ && !endReported_) {
        endReported_ = true;
        if (onEnd_) {
            onEnd_(readToTheEnd_);
            return true;
        }
    }
    Idle(timeoutMs);
    return true;
}

int OfflineDriver::DeliverFromFile() {
    if (!recordsTried_) {
        recordsTried_ = true;
        records_ = PcapFileRecords::For(source_->handle());
    }
    if (!records_) return DispatchFrom(source_->handle());
    int delivered = 0;
    PcapFileRecords::Frame frame;
    for (const int wanted = FramesWanted(); delivered < wanted;) {
        switch (records_->Take(frame)) {
            case PcapFileRecords::Next::Frame:
                CountRecord();
                CompleteRead(frame.data, frame.length, frame.arrivalMicros);
                ++delivered;
                continue;
            case PcapFileRecords::Next::End:
                return delivered;
            case PcapFileRecords::Next::Elsewhere:
                records_.reset();
                return delivered > 0 ? delivered : DispatchFrom(source_->handle());
            case PcapFileRecords::Next::Failed:
                if (delivered > 0) return delivered;  // the failure with the next delivery
                failure_ = records_->Failure();
                return -1;
        }
    }
    return delivered;
}

}  // namespace vellox
