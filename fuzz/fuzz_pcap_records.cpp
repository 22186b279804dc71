// A capture file of arbitrary bytes read by libpcap alone and by the block
// reader with libpcap reading on after it: any difference in the frames, their
// stamps, or the end or error text is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pcap_file_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("capture.pcap", 0);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    // A path of its own, so that each reading opens the file afresh.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const vellox::testing::FileReading alone = vellox::testing::ReadWithLibpcap(path);
    const vellox::testing::BlockReading blocks = vellox::testing::ReadInBlocks(path);
    if (!(alone == blocks.reading)) std::abort();
    return 0;
}
