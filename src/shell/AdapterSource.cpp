/*
 * Lists the machine's network adapters for the rest of the program and builds the text that
 * describes one. Names come from the capture layer and pass through a hardware-type filter, and
 * validation runs that same listing again, so a name that is filtered out is also invalid. Whether
 * the capture layer exists is settled at compile time by the presence of its header; without it
 * the same class compiles with stubs that report no adapters.
 */
#include "shell/AdapterSource.h"

#include <algorithm>

#include "platform/NetworkInterfaces.h"

#if __has_include("capture/AdapterList.h")
#include "capture/AdapterList.h"
#define VELLOX_HAVE_ADAPTER_LIST 1
#endif

namespace vellox {

namespace {

// The capture layer binds Ethernet interfaces only (ARP hardware type 1).
constexpr int kEthernetType = 1;

class SystemAdapterSource : public AdapterSource {
  public:
#ifdef VELLOX_HAVE_ADAPTER_LIST
    void EnumAdapters(std::vector<std::string>& adapters) override {
        std::vector<std::string> all;
        vellox::EnumAdapters(all);
        std::vector<std::string> capturable;
        // The filter builds a second list, so the caller's vector is replaced in one step and
        // whatever it held before is dropped.
        for (const std::string& name : all) {
            if (InterfaceHardwareType(name) == kEthernetType) capturable.push_back(name);
        }
        adapters = std::move(capturable);
    }
    bool IsValidAdapter(const std::string& text) override {
        // For "eth0: Home" the key is "eth0". Without a colon find gives npos, and substr then
        // takes the whole text.
        const std::string key = text.substr(0, text.find(':'));
        std::vector<std::string> adapters;
        EnumAdapters(adapters);
        return std::find(adapters.begin(), adapters.end(), key) != adapters.end();
    }
    std::string GetAdapterDescription(const std::vector<std::string>& adapters,
                                      const std::string& key) override {
        const std::string description = vellox::GetAdapterDescription(adapters, key);
        // The marker must pass through unchanged, because appending addresses and a link state
        // would stop callers from recognising it.
        if (description == "not found!") return description;
        return AdapterDetails(description, InterfaceAddresses(key), InterfaceLinkUp(key));
    }
#else
    void EnumAdapters(std::vector<std::string>&) override {}
    bool IsValidAdapter(const std::string&) override { return false; }
    std::string GetAdapterDescription(const std::vector<std::string>&,
                                      const std::string&) override {
        return "not found!";
    }
#endif
};

}  // namespace

std::string AdapterDetails(const std::string& description,
                           const std::vector<std::string>& addresses, bool linkUp) {
    std::string text = description + "; ";
    if (addresses.empty()) {
        text += "no address";
    } else {
        // The separator goes before each address but the first, so two addresses read "a, b".
        for (std::size_t i = 0; i < addresses.size(); ++i) text += (i ? ", " : "") + addresses[i];
    }
    return text + (linkUp ? "; link up" : "; link down");
}

std::unique_ptr<AdapterSource> MakeSystemAdapterSource() {
    return std::make_unique<SystemAdapterSource>();
}

}  // namespace vellox
