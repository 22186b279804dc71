#pragma once
// The accepted state of the watched places, kept between runs in a file of
// the settings folder (owner-only, replaced atomically), so that changes
// made while the program was not running are asked about at its next start.
#include <string>
#include <vector>

namespace vellox {

struct BaselineEntry {
    std::string name;
    std::string value;
    std::string undo;
};

struct BaselineItem {
    std::string key;  // names the item and what it watches
    std::vector<BaselineEntry> entries;
};

// The file the monitors of this program keep their baseline in; empty (the
// default) keeps it in memory only, as tests on a memory store want.
void SetGuardBaselineFile(std::string path);
const std::string& GuardBaselineFile();

// The name of the baseline file in the settings folder.
inline constexpr char kGuardBaselineName[] = "Registry monitor baseline";

enum class BaselineLoad { Missing, Loaded, Damaged };

// Reads `path`. Damaged: the file exists but is not a baseline this program
// wrote (`problem` says why); `items` is then empty.
BaselineLoad LoadBaseline(const std::string& path, std::vector<BaselineItem>* items,
                          std::string* problem);

// Writes `items` to `path` through a temporary file renamed over it, mode
// 0600, making a missing folder (0700). False with `problem` on failure.
bool SaveBaseline(const std::string& path, const std::vector<BaselineItem>& items,
                  std::string* problem);

}  // namespace vellox
