#pragma once
// Where the Monitor page of the options learns which network adapters exist:
// the capture layer's adapter list in the program, a table in tests.
#include <memory>
#include <string>
#include <vector>

namespace vellox {

class AdapterSource {
  public:
    virtual ~AdapterSource() = default;
    // Fills `adapters` with the adapter keys; leaves it untouched on failure.
    virtual void EnumAdapters(std::vector<std::string>& adapters) = 0;
    // Whether the key part of `text` (before the first colon, or all of it)
    // is an adapter key, compared exactly.
    virtual bool IsValidAdapter(const std::string& text) = 0;
    // The description of `key`, or "not found!".
    virtual std::string GetAdapterDescription(const std::vector<std::string>& adapters,
                                              const std::string& key) = 0;
};

// The machine's adapters as the capture layer lists them, only those it can
// capture on (Ethernet type), each described with its addresses and its
// link state; a build without a capture layer has none.
std::unique_ptr<AdapterSource> MakeSystemAdapterSource();

// "<what the system says>; <addresses or "no address">; link up|down".
std::string AdapterDetails(const std::string& description,
                           const std::vector<std::string>& addresses, bool linkUp);

}  // namespace vellox
