#pragma once
// The watch list a fresh installation starts with: the XDG autostart
// folders, the systemd folders of services enabled for the default targets,
// and the start-up lines of a Wine prefix's win.ini.
#include <span>

#include "platform/KeyStore.h"

namespace vellox {

struct DefaultWatchValue {
    const char* name;  // "item;KIND"
    const char* data;
};

std::span<const DefaultWatchValue> DefaultWatchValues();

// Writes the default list into the watch-list section, which must be
// missing, and creates the user's folders it names when they are missing,
// so that they are watched from the first start. Returns a key-store result
// code (the first failure).
long WriteDefaultWatchList(KeyStore& store);

}  // namespace vellox
