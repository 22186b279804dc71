// A mapped capture file cut short by another program before the reader gets
// there: the read-ahead thread runs into the cut first, takes the bus error
// and goes on; the reader learns where the file now ends and reads the bytes
// before it as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/MappedCapture.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

std::uint8_t PatternAt(std::size_t offset) { return static_cast<std::uint8_t>(offset * 7 + 1); }

TEST(MappedCaptureTest, CutFoundAheadOfTheReaderEndsTheFileThere) {
    const fs::path path =
        fs::temp_directory_path() / ("vellox-mapped-" + std::to_string(getpid()) + ".pcap");
    constexpr std::size_t kBytes = 8 << 20;
    constexpr std::size_t kCut = (3 << 20) + 1000;  // inside a page: the rest of it reads as zeros
    {
        std::vector<std::uint8_t> bytes(kBytes);
        for (std::size_t i = 0; i < kBytes; ++i) bytes[i] = PatternAt(i);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), kBytes);
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        std::unique_ptr<MappedCapture> mapped = MappedCapture::Map(fd);
        ASSERT_TRUE(mapped);
        ASSERT_EQ(mapped->size(), kBytes);
        ASSERT_EQ(truncate(path.c_str(), kCut), 0);
        EXPECT_FALSE(mapped->CutShort());
        // The reader at the start: the read-ahead thread maps the next pieces in.
        mapped->Release(0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mapped->CutShort() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(mapped->CutShort());
        EXPECT_EQ(mapped->CutOffset(), kCut);
        for (std::size_t offset : {std::size_t{0}, std::size_t{1} << 20, kCut - 1}) {
            EXPECT_EQ(mapped->data()[offset], PatternAt(offset)) << offset;
        }
        for (std::size_t offset : {kCut, std::size_t{4} << 20, kBytes - 1}) {
            EXPECT_EQ(mapped->data()[offset], 0) << offset;
        }
    }
    close(fd);
    fs::remove(path);
}

}  // namespace
}  // namespace vellox
