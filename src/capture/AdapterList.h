#pragma once
// The adapters the user can choose: the machine's network interfaces. The
// adapter key is the interface name; it is what the options store and what
// the bind request takes.
#include <string>
#include <vector>

#include "platform/NetworkInterfaces.h"

namespace vellox {

// Fills `adapters` with the adapter keys; leaves it untouched when the
// interfaces cannot be read.
void EnumAdapters(std::vector<std::string>& adapters);
// Whether the key part of `text` (before the first colon, or all of it) is an
// adapter key, exactly.
bool IsValidAdapter(const std::string& text);
// The adapter's description, or "not found!".
std::string GetAdapterDescription(const std::vector<std::string>& adapters,
                                  const std::string& adapterKey);

// Where the list comes from (the system's interfaces unless a test puts its own in).
void SetNetworkInterfaces(NetworkInterfaces* interfaces);

}  // namespace vellox
