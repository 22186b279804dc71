#pragma once
// What a test needs of the machine beyond the build: programs, the loopback
// interface as Linux makes it, a passwd entry. A test that lacks one skips
// and names it; scripts/packages lists the Debian packages that provide them.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

namespace vellox::testing {

// Whether `program` is an executable file in a folder of PATH.
inline bool HasProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The first of `programs` that is missing, or "" when all are there.
inline std::string MissingProgram(std::initializer_list<const char*> programs) {
    for (const char* program : programs) {
        if (!HasProgram(program)) return program;
    }
    return "";
}

// The loopback interface's hardware type as /sys gives it (772 on Linux), or -1.
inline int LoopbackHardwareType() {
    std::ifstream type("/sys/class/net/lo/type");
    int value = -1;
    return type >> value ? value : -1;
}

inline bool HasPasswdEntry() { return ::getpwuid(::getuid()) != nullptr; }

}  // namespace vellox::testing

// Skips the running GoogleTest test when one of the programs is missing.
#define VELLOX_NEED_PROGRAMS(...)                                                      \
    do {                                                                               \
        const std::string missing_ = ::vellox::testing::MissingProgram({__VA_ARGS__}); \
        if (!missing_.empty()) GTEST_SKIP() << "needs " << missing_ << " in PATH";     \
    } while (false)

// Skips when the loopback interface is not of the hardware type 772.
#define VELLOX_NEED_LOOPBACK_772()                                                \
    do {                                                                          \
        if (::vellox::testing::LoopbackHardwareType() != 772)                     \
            GTEST_SKIP() << "needs an lo interface of hardware type 772 in /sys"; \
    } while (false)
