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
    // A registry value: its question is the record texts, the place and
    // where the value lies (`path`, when the store has files behind it).
    bool registry = false;
    std::vector<EntryChange> changes;
    std::string path;
};

// Diff lines shown in a question; the rest is counted.
inline constexpr std::size_t kShownChangeLines = 6;

// Where a question stands among those of one check: question `number` of `total`.
struct QuestionCount {
    std::size_t number = 1;
    std::size_t total = 1;
};

// The question about `group` of the item named `item`: the record texts,
// then where, what changed, what Yes and what No will do and, when more
// than one waits, which of them it is.
std::string FileChangeQuestion(const std::string& item, const FileChanges& group,
                               QuestionCount count = {});

// What No does to `group`, one sentence per kind of difference.
std::string WhatNoDoes(const FileChanges& group);
inline constexpr char kWhatYesDoes[] =
    "Yes keeps it as it is now: the change is accepted and not asked about again.";

// What changed, in words: "2 lines added, 1 file removed".
std::string ChangeSummary(const FileChanges& group);

// One line for the list of the questions a check has waiting.
std::string PendingQuestionLine(const std::string& item, const FileChanges& group);

// Who took away what went during a package run.
inline constexpr char kRemovedByPackages[] = "removed by the package manager";

// What a package run did to a file: "install" when it put a file that was
// not there before (`known`: the accepted state had entries of it), else
// "upgrade".
std::string PackageAction(const FileChanges& group, bool known);

// The record of a change the package manager made, for the log; `package`
// is empty for a removal.
std::string PackageChangeRecord(const std::string& item, const std::string& file,
                                const std::string& package, const std::string& action = {});
// The log window's line for it.
std::string PackageChangeLine(const std::string& item, const std::string& file,
                              const std::string& package, const std::string& action);

}  // namespace vellox
