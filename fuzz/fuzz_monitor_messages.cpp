// The window's decoder of the capture process's messages on arbitrary bytes,
// fed in two pieces: it must never read past what it was given, and every
// message it hands out must encode back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/MonitorMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vellox::MonitorMessageDecoder decoder;
    const std::size_t half = size > 0 ? data[0] % (size + 1) : 0;
    decoder.Feed(data, half);
    decoder.Feed(data + half, size - half);
    vellox::MonitorMessage message;
    std::string error;
    std::size_t at = 0;
    while (decoder.Next(message, error) == vellox::MonitorMessageDecoder::Result::Message) {
        const std::string again = vellox::EncodeMonitorMessage(message);
        // Every frame that decodes is the canonical form of its message.
        if (at + again.size() > size ||
            std::string(reinterpret_cast<const char*>(data) + at, again.size()) != again) {
            std::abort();
        }
        at += again.size();
    }
    return 0;
}
