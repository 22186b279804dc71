/*
 * Builds the texts a user sees or a log keeps about changes found in one file or registry place.
 * FileChangeQuestion is the full question: it opens with the group's first change, then adds the
 * ChangeSummary counts, a diff and, from WhatNoDoes, the effect of refusing. PendingQuestionLine
 * gives the same group in one line. The Package functions word changes that were accepted without
 * asking. Everything here only reads its arguments and returns strings.
 */
#include "regmon/ChangeQuestion.h"

#include <algorithm>

#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"

namespace vellox {

using namespace regmon;

namespace {

// Tags whose entry stands for a file or link as a whole; every other tag is counted and worded as
// a line.
bool WholeFile(char tag) { return tag == 'D' || tag == 'd' || tag == 'K'; }

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The three values fill the placeholders in order, so the text and the list must be changed
// together.
std::string RemovedRecordQuestion(const std::string& item, const EntryChange& change) {
    return FillPlaceholders(
        "Record in registry removed:\n\n"
        "Key:              %s\nValue name: %s\nValue data:   %s\n\n"
        "Do you allow this changes?",
        {item, change.entry, ShownValue(change.oldValue)});
}

std::string FirstLines(const std::string& item, const EntryChange& change) {
    switch (change.kind) {
        case ChangeKind::New:
            return NewRecordQuestion(item, change.entry, ShownValue(change.value));
        case ChangeKind::Changed:
            // The entry name is passed twice, once beside the new value and once beside the old
            // one.
            return ChangedRecordQuestion(item, change.entry, ShownValue(change.value), change.entry,
                                         ShownValue(change.oldValue));
        case ChangeKind::Removed:
            return RemovedRecordQuestion(item, change);
    }
    // Reached only if `kind` holds none of the enumerators.
    return {};
}

// One line of a diff: long values are cut, line ends shown as blanks.
std::string DiffLine(char sign, const std::string& text) {
    // The limit is in bytes and excludes the sign and the dots: a value of 200 bytes shows its
    // first 160 and "...". Blanking line ends afterwards keeps each entry on one row of the diff.
    constexpr std::size_t kWidth = 160;
    std::string shown = text.size() <= kWidth ? text : text.substr(0, kWidth) + "...";
    for (char& c : shown) c = c == '\n' || c == '\r' ? ' ' : c;
    return std::string(1, sign) + " " + shown;
}

}  // namespace

// For tag 'K' an unchanged line means the entry itself is as before and the difference lies behind
// it. WhatNoDoes lists these changes as ones No can't undo.
bool IsTargetChange(const EntryChange& change) {
    return change.tag == 'T' || change.tag == 'S' ||
           (change.tag == 'K' && change.kind == ChangeKind::Changed &&
            change.line == change.oldLine);
}

// Counts first, then writes one sentence for each kind of effect that occurs, in a fixed order.
// Two new lines and one removed line give "No removes the 2 new lines." and "No puts it back." on
// separate rows.
std::string WhatNoDoes(const FileChanges& group) {
    std::size_t newLines = 0, newFiles = 0, newLinks = 0, changedLines = 0, changedFiles = 0,
                removed = 0, inTarget = 0;
    // Found in a pass of its own because a target change may come before the link entry in the
    // list. When a link's own line differs, target changes are left out of the count and the
    // "cannot undo" sentence doesn't appear.
    bool linkChanges = false;
    for (const EntryChange& change : group.changes)
        linkChanges = linkChanges || (change.tag == 'K' && change.line != change.oldLine);
    for (const EntryChange& change : group.changes) {
        const bool whole = WholeFile(change.tag);
        if (IsTargetChange(change)) {
            inTarget += linkChanges ? 0 : 1;
            continue;
        }
        switch (change.kind) {
            case ChangeKind::New:
                // The conditional picks which counter to increment. The link test has to come
                // first, because WholeFile is true for 'K' as well.
                ++(change.tag == 'K' ? newLinks : whole ? newFiles : newLines);
                break;
            case ChangeKind::Changed:
                ++(whole ? changedFiles : changedLines);
                break;
            case ChangeKind::Removed:
                ++removed;
                break;
        }
    }
    std::string text;
    // Puts the line break before each sentence but the first, so the text never ends in one.
    const auto say = [&text](const std::string& sentence) {
        if (!text.empty()) text += '\n';
        text += sentence;
    };
    if (newFiles != 0) say(newFiles == 1 ? "No removes the file." : "No removes the files.");
    if (newLinks != 0) say(newLinks == 1 ? "No removes the link." : "No removes the links.");
    if (newLines != 0) say("No removes the " + Count(newLines, "new line.", "new lines."));
    if (changedFiles != 0) say("No writes back the earlier file.");
    if (changedLines != 0)
        say("No writes back the earlier " + Count(changedLines, "line.", "lines."));
    if (removed != 0) say("No puts it back.");
    if (inTarget != 0)
        say("No cannot undo this: " + std::string(kTargetChangeReason) +
            "; it stays, not accepted.");
    return text;
}

std::string ChangeSummary(const FileChanges& group) {
    // Counted by what the entry is and what happened to it, in the order met.
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const EntryChange& change : group.changes) {
        const char* noun = group.registry          ? "value"
                           : change.tag == 'K'     ? "link"
                           : WholeFile(change.tag) ? "file"
                                                   : "line";
        const char* verb = change.kind == ChangeKind::New       ? "added"
                           : change.kind == ChangeKind::Changed ? "changed"
                                                                : "removed";
        // Noun and verb are joined by a single blank, which is where the key is split again below
        // to add the plural; neither word may contain a blank itself.
        const std::string key = std::string(noun) + " " + verb;
        auto at = std::find_if(counts.begin(), counts.end(),
                               [&key](const auto& count) { return count.first == key; });
        if (at == counts.end()) {
            counts.push_back({key, 1});
        } else {
            ++at->second;
        }
    }
    std::string text;
    for (const auto& [key, n] : counts) {
        const std::size_t blank = key.find(' ');
        const std::string noun = key.substr(0, blank);
        // "line added" counted twice becomes "2 lines added"; with one "file removed" after it,
        // the summary reads "2 lines added, 1 file removed".
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + noun + (n == 1 ? "" : "s") +
                key.substr(blank);
    }
    return text;
}

std::string PendingQuestionLine(const std::string& item, const FileChanges& group) {
    // A registry group is named by its path, or by its file when it has no path. All the branches
    // are members of `group`, so the reference binds to one of them without a copy.
    const std::string& where =
        group.registry ? (group.path.empty() ? group.file : group.path) : group.file;
    return item + ": " + where + " (" + ChangeSummary(group) + ")";
}

std::string FileChangeQuestion(const std::string& item, const FileChanges& group,
                               QuestionCount count) {
    // front() below needs at least one change; an empty group yields no question.
    if (group.changes.empty()) return {};
    std::string text = FirstLines(item, group.changes.front());
    const std::string ofThisCheck = count.total > 1
                                        ? "\nQuestion " + std::to_string(count.number) + " of " +
                                              std::to_string(count.total) + " of this check."
                                        : "";
    if (group.registry) {
        // The wording about No follows the first change alone, and no diff is added for registry
        // groups.
        const EntryChange& change = group.changes.front();
        text += "\n\nPlace: " + item;
        if (!group.path.empty()) text += "\nPath: " + group.path;
        text += "\nWhat changed: " + ChangeSummary(group) + "\n" + kWhatYesDoes + "\n" +
                (change.kind == ChangeKind::New ? "No deletes the new value."
                                                : "No writes back the earlier value.");
        return text + ofThisCheck;
    }
    text +=
        "\n\nPlace: " + item + "\nFile: " + group.file + "\nWhat changed: " + ChangeSummary(group);
    std::vector<std::string> diff;
    // A changed entry gives two rows, old then new, while an added or removed one gives a single
    // row. A removed row also carries the entry's name.
    for (const EntryChange& change : group.changes) {
        if (change.kind != ChangeKind::New) {
            diff.push_back(DiffLine('-', change.kind == ChangeKind::Removed
                                             ? "removed: " + change.entry + ": " + change.oldValue
                                             : change.oldValue));
        }
        if (change.kind != ChangeKind::Removed) diff.push_back(DiffLine('+', change.value));
    }
    // The limit counts diff rows, not changes, so the cut can fall between the old and new row of
    // one entry. The rest is only counted.
    for (std::size_t i = 0; i < diff.size() && i < kShownChangeLines; ++i) text += "\n" + diff[i];
    if (diff.size() > kShownChangeLines)
        text += "\n... " + Count(diff.size() - kShownChangeLines, "more line", "more lines");
    return text + "\n" + kWhatYesDoes + "\n" + WhatNoDoes(group) + ofThisCheck;
}

// Install is answered only for a file not known before whose changes are all additions; a single
// changed or removed entry makes it an upgrade.
std::string PackageAction(const FileChanges& group, bool known) {
    if (known) return "upgrade";
    for (const EntryChange& change : group.changes)
        if (change.kind != ChangeKind::New) return "upgrade";
    return "install";
}

std::string PackageChangeRecord(const std::string& item, const std::string& file,
                                const std::string& package, const std::string& action) {
    // An empty package name stands for a removal, and the action is then ignored.
    if (package.empty())
        return "Removed by the package manager, accepted:\n\nPlace: " + item + "\nFile: " + file;
    return "Changed by the package manager, accepted:\n\nPlace: " + item + "\nFile: " + file +
           "\nPackage: " + package + (action.empty() ? "" : " (" + action + ")");
}

std::string PackageChangeLine(const std::string& item, const std::string& file,
                              const std::string& package, const std::string& action) {
    // The same convention as in PackageChangeRecord: no package means removed. "install" must
    // match PackageAction's spelling exactly, as any other action is worded as a change.
    const std::string how = package.empty() ? "removed by the package manager"
                            : action == "install"
                                ? "added by package " + package + " (install)"
                                : "changed by package " + package + " (" + action + ")";
    return "Autostart place \"" + item + "\": " + file + " " + how +
           "; accepted without a question.";
}

}  // namespace vellox
