#pragma once
// The start-up places that are no registry keys, read straight from the
// file system: folders of desktop entries, files whose lines are run or
// trusted line by line, systemd unit folders and a Wine prefix's registry
// files. Each reading gives entries (name, value, and what an undo needs);
// the undo of a new or changed entry acts on the file the entry came from,
// and only when it still reads as the question showed it.
#include <string>
#include <string_view>
#include <vector>

#include "regmon/WatchList.h"

namespace vellox {

// Watch-list kinds, beside "REG_VAL", "REG_KEY" and "FILE_TX".
inline constexpr char kKindDesktopFolder[] = "XDG_DIR";  // *.desktop files of folders
inline constexpr char kKindLineFiles[] = "FILE_LN";      // files read line by line
inline constexpr char kKindUnitFolder[] = "UNIT_DIR";    // systemd unit folders
inline constexpr char kKindWineRegistry[] = "WINE_REG";  // Run keys of a Wine .reg file
// The directory name that stands for the Wine prefix (the folder above
// drive_c) in a place.
inline constexpr char kWinePrefixName[] = "WINEPREFIX";

bool IsPlaceKind(std::string_view kind);

// A line file bigger than this is one entry (its size and checksum) rather
// than one entry per line.
inline constexpr std::size_t kMaxLineFileSize = 1024 * 1024;
// A desktop entry bigger than this keeps no copy for an undo of a change.
inline constexpr std::size_t kMaxKeptEntrySize = 256 * 1024;

struct PlaceEntry {
    std::string name;
    std::string value;
    std::string undo;  // what an undo needs (see the .cpp); empty when none is possible
};

struct PlaceReading {
    std::vector<PlaceEntry> entries;
    // Why a place or an entry could not be read, one line each.
    std::vector<std::string> problems;
};

// Reads every place of `item` (its `places`, already file-system paths).
// Missing places give no entries and no problem.
void ReadPlaces(const CWatchEntry& item, PlaceReading* reading);

// Undoes a new entry: removes the file, link or line that `undo` (from the
// current reading) names. Returns a key-store result code, or
// kErrorLineNotAsExpected when the place changed again meanwhile.
long UndoNewPlaceEntry(const CWatchEntry& item, const std::string& undo);

// Puts back the accepted state `oldUndo` of an entry that now reads
// `currentUndo`. Same results as above.
long RestorePlaceEntry(const CWatchEntry& item, const std::string& currentUndo,
                       const std::string& oldUndo);

// The file an entry was read from (by its undo, else the entry name), and
// what kind of thing it stands for: 'D' or 'd' a whole file, 'K' a link,
// 'N' or 'W' a line of a file, 0 none known.
std::string PlaceEntryFile(const std::string& undo, const std::string& entryName);
char PlaceEntryTag(const std::string& undo);

// Puts back a removed file or link from its accepted `oldUndo` ('D' or
// 'K'), only while nothing stands in its place. Same results as above.
long PutBackPlaceEntry(const CWatchEntry& item, const std::string& oldUndo);

// Whether the undo of the entry read as `undo` could be done now (see
// EntryCanChange): a refused change that could not be undone is asked
// about again once it can.
bool PlaceEntryCanChange(const CWatchEntry& item, const std::string& undo);
// The home folder whose files a start file's `. FILE` or `source FILE`
// lines bring into its reading (empty: none), but for `watchedFiles`, which
// items watch as places of their own.
void SetSourcing(std::string home, std::vector<std::string> watchedFiles);
const std::string& SourcedFilesHome();

// A readable reason for a key-store result code of an undo.
std::string UndoErrorReason(long code);

}  // namespace vellox
