// The /proc parsers of the connection-table agent and the process list, and
// the ELF note reader, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/InetMibAgent.h"
#include "platform/PackageVersionInfo.h"
#include "platform/ProcFs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const vellox::ProcNetSocket& socket : vellox::ParseProcNetSockets(text)) {
        if (socket.linuxState < 0 || socket.linuxState > 0xFF) __builtin_trap();
    }
    vellox::ParseProcNetSnmp(text);
    if (std::optional<vellox::ProcStat> stat = vellox::ParseProcStat(text)) {
        if (stat->comm.size() > size) __builtin_trap();
    }
    vellox::ParseStatusUids(text);
    vellox::ParseBootTime(text);
    vellox::ElfAbiVersion(text);
    vellox::ParseDpkgStatus(std::string(text));
    return 0;
}
