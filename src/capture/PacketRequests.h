#pragma once
// The program's side of the packet device: opening it, binding the adapter,
// asking for its name and hardware address, promiscuous reception, and the
// common request routine with its messages.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ReportTarget.h"
#include "platform/PacketDriver.h"

namespace vellox {

using Device = std::unique_ptr<PacketDriver>;

// The end of most capture failure messages.
extern const char kFailureTrailer[];
// Caption of every capture failure box.
inline constexpr char kErrorCaption[] = "Error";

// Where OpenDriver gets its device: live capture unless another factory is
// set (before the monitor thread starts); a factory that makes nothing means
// that no driver is installed.
void SetPacketDriverFactory(PacketDriverFactory factory);
// Called on the monitor thread once the device receives in promiscuous mode,
// before the first frame: the capture program gives up its capture right
// there. Set before the monitor thread starts; none by default.
void SetCaptureActivatedHook(void (*hook)());

// The box for a device that refuses for lack of rights: it says so and names
// the setcap line that grants the right to the capture program in `programFolder`.
std::string CaptureRightsText(const std::string& programFolder);
// The folder of the running program.
std::string RunningProgramFolder();

// Shows a capture failure box.
void ShowCaptureError(ReportTarget& target, const std::string& text);
// Closes the device if it is still open; safe to call again.
void CloseDevice(Device& device);

Device OpenDriver(ReportTarget& target);
// Bytes returned, or -1 (the device is then closed).
int BindAdapter(Device& device, const std::string& adapterKey, ReportTarget& target);
// Bytes returned, or -1 after a message box.
int QueryPacket95(Device& device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                  std::uint32_t outSize, ReportTarget& target);
int GetAdapterName(Device& device, ReportTarget& target);
// On success sets StationAddress from the answer.
int Query802_395(Device& device, std::uint32_t oid, std::uint32_t length, const std::string& label,
                 ReportTarget& target);
int SetOid95(Device& device, std::uint32_t oid, std::uint32_t length, std::uint32_t value,
             ReportTarget& target);
// The whole start-up; 0 once the receive loop has ended, -1 when a step
// failed, kReceiveInterfaceLost (ReceiveLoop.h) when its interface went away.
int StartDriver(const std::string& adapterKey, ReportTarget& target);

}  // namespace vellox
