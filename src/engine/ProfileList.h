#pragma once
// A fixed number of text entries kept in one profile section under numbered
// keys (the safe ports live as "port1" ... "port100" of "Safeports"). The
// entries in use are the leading non-empty ones.
#include <string>
#include <vector>

#include "platform/SettingsStore.h"

namespace vellox {

class CProfileList {
  public:
    // `keyFormat` holds "%d" where the entry's 1-based number goes. Without
    // `profile` the list works on Profile().
    CProfileList(std::string section, std::string keyFormat, int size,
                 SettingsStore* profile = nullptr);

    // Entry i becomes the text of key i + 1, or empty when the key is missing.
    void ReadList();
    // Deletes the section, then writes every non-empty entry under its key.
    // Returns the first failing key-store code, or kErrorSuccess.
    long WriteList();

    // Puts `text` first; an equal entry further down is removed, otherwise
    // the last entry is dropped.
    void Add(const std::string& text);
    // Empties entry `index` and moves every later entry one place up.
    void Remove(int index);
    void Clear();

    int Count() const { return static_cast<int>(entries_.size()); }
    // The text of entry `index`; empty for an index outside the list.
    const std::string& Entry(int index) const;
    void SetEntry(int index, std::string text);
    // The profile key of entry `index`: the key format with index + 1.
    std::string KeyName(int index) const;

  private:
    SettingsStore& Store() const;

    std::string section_;
    std::string keyFormat_;
    SettingsStore* profile_;
    std::vector<std::string> entries_;
};

}  // namespace vellox
