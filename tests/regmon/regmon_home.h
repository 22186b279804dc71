#pragma once
// A whole machine in a temporary folder for the guard: a home with its
// configuration folder, a system root (/, /etc) and a Wine prefix, on the
// file-system store, with the default watch list written at the first start.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/FileKeyStore.h"
#include "regmon/SectionFile.h"
#include "regmon/regmon_fixture.h"
#include "regmon/regmon_temp_folder.h"

namespace vellox::testing {

class GuardHome : public RegMonitorTest {
  protected:
    GuardHome() {
        namespace fs = std::filesystem;
        fs::create_directories(home_);
        fs::create_directories(etc_);
        fs::create_directories(windows_);
        FileKeyStoreRoots roots;
        roots.home = home_.string();
        roots.config = config_.string();
        roots.localMachine = system_.string();
        roots.currentConfig = etc_.string();
        store_ = std::make_unique<FileKeyStore>(roots);
    }

    CRegMonitor& StartGuard() { return Start(store_.get(), windows_.string()); }

    static void WriteFile(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::string text;
        ReadTextFile(path.string(), &text);
        return text;
    }

    TempFolder temp_{"guard"};
    std::filesystem::path home_ = temp_.Path() / "home";
    std::filesystem::path config_ = home_ / ".config";
    std::filesystem::path system_ = temp_.Path() / "system";
    std::filesystem::path etc_ = system_ / "etc";
    std::filesystem::path wine_ = home_ / ".wine";
    std::filesystem::path windows_ = wine_ / "drive_c" / "windows";
    std::filesystem::path profile_ = config_ / "Brisovan Corp." / "Vellox";
    std::unique_ptr<FileKeyStore> store_;
};

}  // namespace vellox::testing
