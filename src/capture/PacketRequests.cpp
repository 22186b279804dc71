/*
 * Takes a packet device from opened to receiving, one request at a time, and turns each failure
 * into log lines and a message box. StartDriver runs the sequence: open, bind, adapter name,
 * hardware address, promiscuous filter, hook, then the receive loop, which keeps the thread until
 * it ends. The name, address and filter steps go through QueryPacket95, while binding makes its
 * own request. The device handle is passed by reference and becomes null when closed, which later
 * steps and repeated closes test for. The factory and the hook are plain globals, so both have to
 * be in place before the monitor thread starts.
 */
#include "capture/PacketRequests.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/ReceiveLoop.h"
#include "engine/FrameDispatch.h"
#include "platform/PcapDriver.h"

namespace vellox {

// Begins with a line break, so it is appended directly to a message that has none at its end.
const char kFailureTrailer[] =
    "\nVellox would not work properly.\nContact Brisovan: support@brisovan.example.com.";

namespace {

// While this is empty, OpenDriver makes a PcapDriver.
PacketDriverFactory driverFactory;
void (*captureActivated)() = nullptr;

// Text beyond 159 characters is cut off.
std::string Format(const char* format, long value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void WriteLe32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The device's own words about a failure go to the log window ahead of the box.
void AddFailureDetail(Device& device, ReportTarget& target) {
    // Has to run before CloseDevice, since the words come from the device itself.
    if (!device) return;
    std::string detail = device->FailureDetail();
    if (!detail.empty()) target.AddLine(detail);
}

// An OID request record: Length + 10 zero bytes, of which Length + 9 are sent.
std::vector<std::uint8_t> OidRecord(std::uint32_t oid, std::uint32_t length) {
    // The OID lies at offset 0, the length at 4 and the data after the header. For a six-byte
    // address the record holds 16 bytes, and the callers pass 15 as its size.
    std::vector<std::uint8_t> record(kOidHeaderSize + length + 2, 0);
    WriteLe32(record.data(), oid);
    WriteLe32(record.data() + 4, length);
    return record;
}

}  // namespace

std::string CaptureRightsText(const std::string& programFolder) {
    return "vellox-monitor is not allowed to capture: it lacks the capture right "
           "(CAP_NET_RAW).\nGrant it once with this command, then start Vellox again:\n\n"
           "sudo setcap cap_net_raw=ep " +
           programFolder + "/vellox-monitor\n\nEverything else in Vellox works meanwhile.";
}

std::string RunningProgramFolder() {
    char path[4096];
    // readlink writes no terminator, so the string below is built from the returned count.
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (size <= 0) return ".";
    std::string text(path, static_cast<std::size_t>(size));
    const std::size_t slash = text.find_last_of('/');
    // "/opt/vellox/vellox-monitor" gives "/opt/vellox"; a program directly under the root gives
    // "/" instead of an empty string.
    return slash == std::string::npos || slash == 0 ? "/" : text.substr(0, slash);
}

namespace {

// A refusal for lack of rights gets its own box, with the fix.
bool ShowRightsErrorFor(std::uint32_t error, ReportTarget& target) {
    // The result tells the caller whether a box was shown, so that the general box appears only
    // for other errors and a failure gets one box.
    if (error != kDriverErrorAccessDenied) return false;
    ShowCaptureError(target, CaptureRightsText(RunningProgramFolder()));
    return true;
}

}  // namespace

void SetPacketDriverFactory(PacketDriverFactory factory) { driverFactory = std::move(factory); }

void SetCaptureActivatedHook(void (*hook)()) { captureActivated = hook; }

void ShowCaptureError(ReportTarget& target, const std::string& text) {
    target.ShowError(text, kErrorCaption);
}

// The reset leaves the caller's handle null, which is what makes a second call do nothing.
void CloseDevice(Device& device) {
    if (!device) return;
    device->Close();
    device.reset();
}

Device OpenDriver(ReportTarget& target) {
    Device device = driverFactory ? driverFactory() : std::make_unique<PcapDriver>();
    // A factory that returned nothing is reported like a failed open, through the general box
    // below.
    std::uint32_t error = device ? device->Open() : kDriverErrorFileNotFound;
    if (error == 0) return device;
    if (error == kDriverErrorNotSupported) {
        ShowCaptureError(target, "Unable to open VxD, device does not support DeviceIOCTL");
    } else {
        char text[64];
        // The code is printed in hexadecimal here, in decimal by the later requests. With eight
        // digits the text takes 41 bytes including its terminator, so it fits.
        std::snprintf(text, sizeof text, "%s %lx",
                      "Unable to open VxD, Error code:", static_cast<unsigned long>(error));
        ShowCaptureError(target, text + std::string(kFailureTrailer));
    }
    return nullptr;
}

// Does not return while the bind is outstanding: whatever Control reports as not done is settled
// by Result, whose error replaces the first one. A null device gives -1 without a box.
int BindAdapter(Device& device, const std::string& adapterKey, ReportTarget& target) {
    if (!device) return -1;
    DriverEvent event = device->CreateEvent();
    if (event == kNoEvent) {
        ShowCaptureError(target, std::string("CreateEvent failed in bind(...)") + kFailureTrailer);
        CloseDevice(device);
        return -1;
    }
    // An interface name, unlike the four digits of a registry key, needs all
    // of its bytes and the terminator.
    std::vector<std::uint8_t> key(adapterKey.begin(), adapterKey.end());
    key.push_back(0);
    // The key is a copy because the same buffer is offered for the answer; "eth0" makes five
    // bytes.
    const auto size = static_cast<std::uint32_t>(key.size());
    Overlapped request;
    request.event = event;
    std::uint32_t bytes = 0;
    std::uint32_t error = 0;
    bool done =
        device->Control(kRequestBind, key.data(), size, key.data(), size, &request, &bytes, &error);
    if (!done) done = device->Result(&request, &bytes, true, &error);
    // The event belongs to the device, so it is closed before any path that closes the device.
    device->CloseEvent(event);
    if (done) return static_cast<int>(bytes);
    AddFailureDetail(device, target);
    if (!ShowRightsErrorFor(error, target)) {
        ShowCaptureError(target, Format("Error binding adapter # %i.", static_cast<long>(error)) +
                                     kFailureTrailer);
    }
    CloseDevice(device);
    return -1;
}

// A request ends in one of three ways: completed at once, refused at once, or pending and then
// waited for. After a failed request the device stays open for the caller to close; only a failed
// CreateEvent closes it here. Zero bytes counts as success, so callers that need an answer test
// for it.
int QueryPacket95(Device& device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                  std::uint32_t outSize, ReportTarget& target) {
    if (!device) return -1;
    DriverEvent event = device->CreateEvent();
    if (event == kNoEvent) {
        ShowCaptureError(target,
                         std::string("CreateEvent failed in QueryPacket(...)") + kFailureTrailer);
        CloseDevice(device);
        return -1;
    }
    // Lives on this stack frame, so a pending request must be finished before the function
    // returns.
    Overlapped request;
    request.event = event;
    std::uint32_t bytes = 0;
    std::uint32_t error = 0;
    if (device->Control(code, in, inSize, out, outSize, &request, &bytes, &error)) {
        device->CloseEvent(event);
        return static_cast<int>(bytes);
    }
    // Pending is the one error that means the request was accepted; any other is final, and there
    // is nothing to wait for.
    if (error != kDriverErrorIoPending) {
        device->CloseEvent(event);
        AddFailureDetail(device, target);
        if (!ShowRightsErrorFor(error, target)) {
            ShowCaptureError(target, Format("VxD does not support the requested API. Error # %i",
                                            static_cast<long>(error)) +
                                         kFailureTrailer);
        }
        return -1;
    }
    bool done = device->Result(&request, &bytes, true, &error);
    device->CloseEvent(event);
    if (done) return static_cast<int>(bytes);
    AddFailureDetail(device, target);
    if (!ShowRightsErrorFor(error, target)) {
        ShowCaptureError(target, Format("Error calling DeviceIoControl(...) in QueryPacket95 #%i.",
                                        static_cast<long>(error)) +
                                     kFailureTrailer);
    }
    return -1;
}

int GetAdapterName(Device& device, ReportTarget& target) {
    // Zeroed first, so a request that writes nothing is caught by the empty-name test below.
    std::uint8_t name[kAdapterNameSize] = {};
    int bytes =
        QueryPacket95(device, kRequestAdapterName, name, sizeof name, name, sizeof name, target);
    // Guarantees a terminator even when the answer fills the whole buffer.
    name[sizeof name - 1] = 0;
    if (name[0] == 0) {
        target.AddLine("Vellox does not work with this adapter");
        target.AddLine("Please report this error to Brisovan");
        target.AddLine("Network monitoring disabled");
        return -1;
    }
    if (bytes == 0) {
        ShowCaptureError(target, std::string("Can not get the adapter name.") + kFailureTrailer);
        return -1;
    }
    target.AddLine("Adapter name: " + std::string(reinterpret_cast<const char*>(name)));
    return 0;
}

// The answer overwrites the request in the same record, behind the header. `length` should be at
// least 6, because six bytes go to StationAddress whatever it says.
int Query802_395(Device& device, std::uint32_t oid, std::uint32_t length, const std::string& label,
                 ReportTarget& target) {
    std::vector<std::uint8_t> record = OidRecord(oid, length);
    const std::uint32_t code = oid < kOidFirstGeneral ? kRequestQueryStatistics : kRequestQueryOid;
    const auto size = static_cast<std::uint32_t>(kOidHeaderSize + length + 1);
    int bytes = QueryPacket95(device, code, record.data(), size, record.data(), size, target);
    // For -1 QueryPacket95 has already dealt with the message; for 0 these lines are the only
    // notice.
    if (bytes == -1 || bytes == 0) {
        target.AddLine("localbuffer is NULL in Query802_395(...)");
        target.AddLine("Network monitoring disabled");
        return -1;
    }
    const std::uint8_t* data = record.data() + kOidHeaderSize;
    std::memcpy(StationAddress, data, 6);
    std::string line = label + ": ";
    for (std::uint32_t i = 0; i < length; ++i) {
        char pair[4];
        // Each byte but the last is followed by a dash, as in 02-00-5e-10-00-01; two digits, dash
        // and terminator fill the four characters.
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%02x-" : "%02x", data[i]);
        line += pair;
    }
    target.AddLine(line);
    target.AddLine("");
    return 0;
}

int SetOid95(Device& device, std::uint32_t oid, std::uint32_t length, std::uint32_t value,
             ReportTarget& target) {
    std::vector<std::uint8_t> record = OidRecord(oid, length);
    // Only the low byte of the value is sent, the rest of the data staying zero, so `value` must
    // lie within 0..255: 0x20 with length 4 goes out as 20 00 00 00.
    if (length > 0) record[kOidHeaderSize] = static_cast<std::uint8_t>(value & 0xff);
    const auto size = static_cast<std::uint32_t>(kOidHeaderSize + length + 1);
    return QueryPacket95(device, kRequestSetOid, record.data(), size, record.data(), size, target);
}

// -1 means that a step before the loop failed. Once BeginReceiving has been entered, its 0 and its
// -1 both come back as 0.
int StartDriver(const std::string& adapterKey, ReportTarget& target) {
    Device device = OpenDriver(target);
    if (!device) return -1;
    // BindAdapter has closed the device itself by the time it returns -1.
    if (BindAdapter(device, adapterKey, target) == -1) return -1;
    // The address is not asked for when the name fails. The device may already be closed here,
    // which CloseDevice allows.
    if (GetAdapterName(device, target) == -1 ||
        Query802_395(device, kOid8023CurrentAddress, 6, "Current network address", target) == -1) {
        CloseDevice(device);
        return -1;
    }
    if (SetOid95(device, kOidGenCurrentPacketFilter, 4, kPacketTypePromiscuous, target) == -1) {
        target.AddLine("Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
        CloseDevice(device);
        return -1;
    }
    // Comes after the last set-up request and before the loop blocks this thread. It runs at every
    // successful start-up, so the hook must bear being called again after a lost interface.
    if (captureActivated != nullptr) captureActivated();
    // The loop's own result: a lost interface is the monitor thread's to wait for.
    return BeginReceiving(device, target) == kReceiveInterfaceLost ? kReceiveInterfaceLost : 0;
}

}  // namespace vellox
