#include "shell/AdapterSource.h"

#if __has_include("capture/AdapterList.h")
#include "capture/AdapterList.h"
#define VELLOX_HAVE_ADAPTER_LIST 1
#endif

namespace vellox {

namespace {

class SystemAdapterSource : public AdapterSource {
  public:
#ifdef VELLOX_HAVE_ADAPTER_LIST
    void EnumAdapters(std::vector<std::string>& adapters) override {
        vellox::EnumAdapters(adapters);
    }
    bool IsValidAdapter(const std::string& text) override { return vellox::IsValidAdapter(text); }
    std::string GetAdapterDescription(const std::vector<std::string>& adapters,
                                      const std::string& key) override {
        return vellox::GetAdapterDescription(adapters, key);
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

std::unique_ptr<AdapterSource> MakeSystemAdapterSource() {
    return std::make_unique<SystemAdapterSource>();
}

}  // namespace vellox
