/*
 * Creates a uniquely named directory under /tmp with a home folder inside it, hands out paths
 * below it as plain strings, and deletes the whole tree in the destructor, so two instances don't
 * share files.
 */
#pragma once
// A temporary folder standing in for the home folder of a file-system key
// store, removed with everything in it when the test ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vellox::testing {

class TempHome {
  public:
    TempHome() {
        char pattern[] = "/tmp/vellox-keystore-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        // EXPECT_NE records the failure but lets the constructor go on, and a std::string can't be
        // assigned a null pointer, so a placeholder path takes its place.
        root_ = made ? made : "/nonexistent";
        std::filesystem::create_directory(Home());
    }
    ~TempHome() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string Root() const { return root_; }
    std::string Home() const { return root_ + "/home"; }
    std::string Config() const { return Home() + "/.config"; }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::string root_;
};

}  // namespace vellox::testing
