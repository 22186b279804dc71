#pragma once
// A capture file read twice: by libpcap alone, and by the block reader with
// libpcap taking over where the reader hands the file on. Shared by the
// platform suite and the fuzz target, which both demand identical readings.
#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CaptureStamp.h"
#include "platform/PcapFileRecords.h"

namespace vellox::testing {

struct ReadFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t arrivalMicros = 0;
    bool operator==(const ReadFrame&) const = default;
};

struct FileReading {
    bool opened = false;
    std::vector<ReadFrame> frames;
    int last = 0;  // pcap_next_ex's last result: -2 at the end, -1 on an error
    std::string error;
    bool operator==(const FileReading&) const = default;
};

// How the block reader went about it, beside what it read.
struct BlockReading {
    FileReading reading;
    bool used = false;            // For gave a reader
    std::size_t takenInBlocks = 0;  // frames the reader handed out itself
    bool handedOn = false;        // libpcap read on after it
};

// A stamp that does not fit reads as the smallest number, in both readings.
inline std::int64_t MicrosOf(const struct timeval& ts) {
    std::int64_t micros = INT64_MIN;
    StampMicros(ts.tv_sec, ts.tv_usec, micros);
    return micros;
}

// Reads on with pcap_next_ex to the end or the first error.
inline void ReadOnWithLibpcap(pcap_t* handle, FileReading& reading) {
    struct pcap_pkthdr* header;
    const u_char* data;
    for (;;) {
        const int got = pcap_next_ex(handle, &header, &data);
        if (got != 1) {
            reading.last = got;
            if (got == -1) reading.error = pcap_geterr(handle);
            return;
        }
        reading.frames.push_back(
            {std::vector<std::uint8_t>(data, data + header->caplen), MicrosOf(header->ts)});
    }
}

// Null, with libpcap's reason in `reading`, when it refuses the file.
inline pcap_t* Open(const std::string& path, FileReading& reading) {
    char errors[PCAP_ERRBUF_SIZE];
    pcap_t* handle = pcap_open_offline(path.c_str(), errors);
    reading.opened = handle != nullptr;
    if (handle == nullptr) reading.error = errors;
    return handle;
}

inline FileReading ReadWithLibpcap(const std::string& path) {
    FileReading reading;
    pcap_t* handle = Open(path, reading);
    if (handle == nullptr) return reading;
    ReadOnWithLibpcap(handle, reading);
    pcap_close(handle);
    return reading;
}

inline BlockReading ReadInBlocks(const std::string& path) {
    BlockReading block;
    FileReading& reading = block.reading;
    pcap_t* handle = Open(path, reading);
    if (handle == nullptr) return block;
    auto records = PcapFileRecords::For(handle);
    block.used = records != nullptr;
    PcapFileRecords::Frame frame;
    while (records) {
        PcapFileRecords::Next next = records->Take(frame);
        if (next == PcapFileRecords::Next::Frame) {
            reading.frames.push_back(
                {std::vector<std::uint8_t>(frame.data, frame.data + frame.length), frame.arrivalMicros});
            ++block.takenInBlocks;
            continue;
        }
        if (next == PcapFileRecords::Next::End) {
            reading.last = -2;
        } else if (next == PcapFileRecords::Next::Failed) {
            reading.last = -1;
            reading.error = records->Failure();
        } else {
            block.handedOn = true;
            records.reset();
            break;
        }
        pcap_close(handle);
        return block;
    }
    ReadOnWithLibpcap(handle, reading);
    pcap_close(handle);
    return block;
}

}  // namespace vellox::testing
