/*
 * Hands the engine its outside services: each getter returns the installed replacement, or the
 * system's version while the pointer is null. The replacements sit in one record that the setters
 * change and the getters read on every call.
 */
#include "engine/EngineServices.h"

#include <chrono>

#include "platform/NmcliDialUp.h"

namespace vellox {
namespace {

std::time_t SystemWallTime() { return std::time(nullptr); }

std::int64_t SystemMonotonicMilliseconds() {
    using namespace std::chrono;
    // The steady clock does not follow changes to the wall clock, so spans measured with it stay
    // right when the time is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Installed {
    HostResolver* resolver = nullptr;
    DialUp* dialUp = nullptr;
    UdpSender* sender = nullptr;
    WallClock wall = nullptr;
    MonotonicClock monotonic = nullptr;
    std::string logFilePath = "vellox.log";
};

Installed& Current() {
    // Built on first use, so a setter called during another file's static initialisation still
    // finds it ready.
    static Installed installed;
    return installed;
}

}  // namespace

HostResolver& EngineResolver() {
    // Constructed on the first call even when a replacement is installed.
    static SystemHostResolver system;
    return Current().resolver ? *Current().resolver : system;
}

DialUp& EngineDialUp() {
    static NmcliDialUp system;
    return Current().dialUp ? *Current().dialUp : system;
}

UdpSender& EngineAnswerSender() {
    static SocketUdpSender system;
    return Current().sender ? *Current().sender : system;
}

std::time_t EngineWallTime() { return Current().wall ? Current().wall() : SystemWallTime(); }

std::int64_t EngineMonotonicMilliseconds() {
    return Current().monotonic ? Current().monotonic() : SystemMonotonicMilliseconds();
}

// Refers to the stored string itself, so a later SetEngineLogFilePath changes what a held
// reference shows.
const std::string& EngineLogFilePath() { return Current().logFilePath; }

void SetEngineResolver(HostResolver* resolver) { Current().resolver = resolver; }
void SetEngineDialUp(DialUp* dialUp) { Current().dialUp = dialUp; }
void SetEngineAnswerSender(UdpSender* sender) { Current().sender = sender; }

void SetEngineClocks(WallClock wall, MonotonicClock monotonic) {
    Current().wall = wall;
    Current().monotonic = monotonic;
}

void SetEngineLogFilePath(std::string path) { Current().logFilePath = std::move(path); }

}  // namespace vellox
