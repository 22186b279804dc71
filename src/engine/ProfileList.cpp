/*
 * Holds a fixed-size list of texts in memory and moves it to and from numbered keys of one
 * settings section. ReadList and WriteList are the only methods that touch the stored values; the
 * others change or read memory, so a change lasts only once WriteList has run. The number of
 * entries is set at construction and stays the same.
 */
#include "engine/ProfileList.h"

#include <algorithm>

namespace vellox {

CProfileList::CProfileList(std::string section, std::string keyFormat, int size,
                           SettingsStore* profile)
    : section_(std::move(section)),
      keyFormat_(std::move(keyFormat)),
      profile_(profile),
      entries_(static_cast<std::size_t>(std::max(size, 0))) {}

SettingsStore& CProfileList::Store() const { return profile_ ? *profile_ : Profile(); }

std::string CProfileList::KeyName(int index) const {
    // The number replaces the first "%d"; the format is never handed to printf.
    std::string key = keyFormat_;
    std::size_t at = key.find("%d");
    std::string number = std::to_string(index + 1);
    // A format without "%d" gets the number at its end: "port" and index 2 give "port3".
    if (at == std::string::npos) return key + number;
    return key.replace(at, 2, number);
}

void CProfileList::ReadList() {
    SettingsStore& store = Store();
    for (int i = 0; i < Count(); ++i) {
        entries_[static_cast<std::size_t>(i)] = store.GetProfileString(section_, KeyName(i));
    }
}

long CProfileList::WriteList() {
    SettingsStore& store = Store();
    // Deleting first removes the keys of entries that have become empty, as those are skipped
    // below.
    long result = store.DeleteSection(section_);
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = entries_[static_cast<std::size_t>(i)];
        if (text.empty()) continue;
        long rc = store.WriteProfileString(section_, KeyName(i), text);
        // A failure does not stop the loop: the later entries are still written, and the first
        // error code is kept.
        if (result == kErrorSuccess) result = rc;
    }
    return result;
}

void CProfileList::Add(const std::string& text) {
    if (entries_.empty()) return;
    std::size_t last = entries_.size() - 1;
    // The last entry is left out of the search, as it gives way in either case. From A B C D,
    // adding C gives C A B D, and adding X gives X A B C.
    std::size_t found =
        std::find(entries_.begin(), entries_.begin() + last, text) - entries_.begin();
    // Entries before the equal one (or before the last) move one place down.
    std::move_backward(entries_.begin(), entries_.begin() + found, entries_.begin() + found + 1);
    entries_[0] = text;
}

void CProfileList::Remove(int index) {
    if (index < 0 || index >= Count()) return;
    std::move(entries_.begin() + index + 1, entries_.end(), entries_.begin() + index);
    // The move leaves the last place with a moved-from string, so it is emptied explicitly.
    entries_.back().clear();
}

void CProfileList::Clear() {
    for (std::string& entry : entries_) entry.clear();
}

const std::string& CProfileList::Entry(int index) const {
    // Static, so that the returned reference stays valid after the call.
    static const std::string empty;
    if (index < 0 || index >= Count()) return empty;
    return entries_[static_cast<std::size_t>(index)];
}

void CProfileList::SetEntry(int index, std::string text) {
    if (index < 0 || index >= Count()) return;
    entries_[static_cast<std::size_t>(index)] = std::move(text);
}

}  // namespace vellox
