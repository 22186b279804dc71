/*
 * Lists and checks the adapters through one replaceable interface source, which starts as the
 * system's own and is asked afresh on each lookup, so a swap takes effect at the next call.
 */
#include "capture/AdapterList.h"

#include <algorithm>
#include <atomic>

namespace vellox {

namespace {

SystemNetworkInterfaces systemInterfaces;
std::atomic<NetworkInterfaces*> interfaceSource{&systemInterfaces};

}  // namespace

void SetNetworkInterfaces(NetworkInterfaces* interfaces) {
    interfaceSource.store(interfaces ? interfaces : &systemInterfaces);
}

void EnumAdapters(std::vector<std::string>& adapters) {
    // Reading into a local list keeps the caller's vector intact when List fails partway.
    std::vector<std::string> names;
    if (!interfaceSource.load()->List(names)) return;
    adapters = std::move(names);
}

bool IsValidAdapter(const std::string& text) {
    // "eth0:1" is looked up as "eth0"; without a colon find gives npos and substr keeps the whole
    // text.
    const std::string key = text.substr(0, text.find(':'));
    std::vector<std::string> adapters;
    EnumAdapters(adapters);
    return std::find(adapters.begin(), adapters.end(), key) != adapters.end();
}

std::string GetAdapterDescription(const std::vector<std::string>& adapters,
                                  const std::string& adapterKey) {
    if (std::find(adapters.begin(), adapters.end(), adapterKey) == adapters.end()) {
        return "not found!";
    }
    std::string description = interfaceSource.load()->Description(adapterKey);
    return description.empty() ? "not found!" : description;
}

}  // namespace vellox
