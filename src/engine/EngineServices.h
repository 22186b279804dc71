#pragma once
// The outside services the engine calls: host look-ups, dial-up hang-up,
// the answer socket, the clocks and the log file's name. The program uses
// the system's versions; the headless monitor and the tests install their
// own before the first frame is dispatched (nothing here is locked).
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/DialUp.h"
#include "platform/HostResolver.h"
#include "platform/UdpSender.h"

namespace vellox {

using WallClock = std::time_t (*)();
using MonotonicClock = std::int64_t (*)();  // milliseconds since an arbitrary start

HostResolver& EngineResolver();
DialUp& EngineDialUp();
UdpSender& EngineAnswerSender();
std::time_t EngineWallTime();
std::int64_t EngineMonotonicMilliseconds();
const std::string& EngineLogFilePath();

// Each setter takes effect for the next call; nullptr puts the system's
// version back. The objects must outlive their use.
void SetEngineResolver(HostResolver* resolver);
void SetEngineDialUp(DialUp* dialUp);
void SetEngineAnswerSender(UdpSender* sender);
void SetEngineClocks(WallClock wall, MonotonicClock monotonic);
// "vellox.log" (in the current folder) unless set otherwise.
void SetEngineLogFilePath(std::string path);

}  // namespace vellox
