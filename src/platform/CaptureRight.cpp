#include "platform/CaptureRight.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellox {

namespace {

enum class Capture { Dropped, Lowered, Effective };

bool SetRights(Capture capture) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << CAP_NET_RAW;  // CAP_NET_RAW is in the first word
    const bool held = capture != Capture::Dropped && (data[0].permitted & bit) != 0;
    for (auto& word : data) word = {};
    if (held) {
        data[0].permitted = bit;
        if (capture == Capture::Effective) data[0].effective = bit;
    }
    // The ambient set would hand rights on to programs started from here.
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Whether CAP_NET_RAW is in the calling thread's set `set` (permitted, effective).
bool CaptureRightIn(__u32 __user_cap_data_struct::*set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[0].*set & (1u << CAP_NET_RAW)) != 0;
}

}  // namespace

bool KeepOnlyCaptureRight() { return SetRights(Capture::Effective); }

bool DropCaptureRight() { return SetRights(Capture::Dropped); }

bool LowerCaptureRight() { return SetRights(Capture::Lowered); }

bool RaiseCaptureRight() {
    return CaptureRightIn(&__user_cap_data_struct::permitted) && SetRights(Capture::Effective);
}

bool HoldsCaptureRight() { return CaptureRightIn(&__user_cap_data_struct::effective); }

}  // namespace vellox
