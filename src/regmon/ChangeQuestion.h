#pragma once
// The differences a check found in one file of a watched item, and the one
// question that puts them to the user: the record texts of the first
// difference, then the place, the file, a few lines of what changed and
// what No will do.
#include <string>
#include <vector>

namespace vellox {

enum class ChangeKind { New, Changed, Removed };

struct EntryChange {
    ChangeKind kind = ChangeKind::New;
    std::string entry;
    std::string value;     // now (empty for a removed entry)
    std::string line;      // now: the entry's line or undo (empty when removed)
    std::string oldValue;  // accepted (empty for a new entry)
    std::string oldLine;
    // What the entry stands for: 'D'/'d' a whole file, 'K' a link, 'N'/'W'
    // a line, 'T' a line of a link's target, 'S' of a sourced file, 0 a registry value or a
    // section line.
    char tag = 0;
};

// A change No cannot undo: in a file outside the place (a line read
// through a link or of a file a start file sources, or a linked entry whose
// link stayed).
bool IsTargetChange(const EntryChange& change);
inline constexpr char kTargetChangeReason[] =
    "the change is in a file outside the watched place (a link's target or a sourced file)";

// The differences of one file (or one registry value), in reading order.
struct FileChanges {
    std::string file;
    // A registry value: its question is the record texts alone.
    bool registry = false;
    std::vector<EntryChange> changes;
};

// Diff lines shown in a question; the rest is counted.
inline constexpr std::size_t kShownChangeLines = 6;

// The question about `group` of the item named `item`.
std::string FileChangeQuestion(const std::string& item, const FileChanges& group);

// What No does to `group`, one sentence per kind of difference.
std::string WhatNoDoes(const FileChanges& group);

// Who took away what went during a package run.
inline constexpr char kRemovedByPackages[] = "removed by the package manager";

// The record of a change the package manager made, for the log; `package`
// is empty for a removal.
std::string PackageChangeRecord(const std::string& item, const std::string& file,
                                const std::string& package);

}  // namespace vellox
