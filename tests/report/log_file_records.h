#pragma once
// Reading vellox.log back in the log file suites: its text, its lines, and a
// check that it holds whole records only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vellox {

inline std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Every line ends in CR LF, none is empty, and the text is whole records:
// four lines and the 71-hyphen separator. Returns the number of records.
inline int WholeRecords(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    EXPECT_EQ(lines.size() % 5, 0u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].empty() || lines[i] == "\r") << "line " << i;
        EXPECT_EQ(lines[i].back(), '\r') << "line " << i;
        if (i % 5 == 0) {
            EXPECT_EQ(lines[i].rfind("Type of attack: ", 0), 0u) << lines[i];
        }
        if (i % 5 == 4) {
            EXPECT_EQ(lines[i], std::string(71, '-') + "\r");
        }
    }
    return static_cast<int>(lines.size() / 5);
}

}  // namespace vellox
