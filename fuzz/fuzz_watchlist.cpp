// Watch-list values and watched data from the input, run through loading,
// two readings and checks on an in-memory store. Lines of the input:
//   "W<name>\t<data>"         a watch-list value
//   "V<key path>\t<name>\t<data>"  a value below HKEY_LOCAL_MACHINE, set
//                              before the start ("V") or between checks ("C")
//   "S<section line>\t<prefixes>\t<text>" a section scan of a text (no file)
// File items are parsed and listed but never opened: there is no Windows
// directory and items naming another directory are left out, so nothing on
// disk is read or written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MemoryKeyStore.h"
#include "platform/Prompter.h"
#include "regmon/RegMonitor.h"
#include "regmon/SectionFile.h"
#include "regmon/WatchList.h"

namespace {

using namespace vellox;

class AlternatingPrompter : public Prompter {
  public:
    explicit AlternatingPrompter(std::uint32_t pattern) : pattern_(pattern) {}
    int Show(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        const bool yes = (pattern_ >> (count_++ % 32)) & 1;
        return yes ? kAnswerYes : kAnswerNo;
    }

  private:
    std::uint32_t pattern_;
    std::uint32_t count_ = 0;
};

std::vector<std::string_view> SplitTabs(std::string_view line, std::size_t parts) {
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < parts) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

void SetValue(KeyStore& store, KeyHandle root, std::string_view path, std::string_view name,
              std::string_view data) {
    KeyHandle key = 0;
    if (store.CreateKey(root, std::string(path), &key) != kErrorSuccess) return;
    store.SetStringValue(key, std::string(name), std::string(data));
    store.CloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t pattern = data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24;
    std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);

    MemoryKeyStore store;
    std::vector<std::vector<std::string_view>> changes;
    KeyHandle list = 0;
    if (store.CreateKey(kHkeyCurrentUser, WatchListKeyPath(), &list) != kErrorSuccess) return 0;
    while (!input.empty()) {
        const auto newline = input.find('\n');
        const std::string_view line = input.substr(0, newline);
        input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
        if (line.empty()) continue;
        const std::string_view rest = line.substr(1);
        switch (line[0]) {
            case 'W': {
                const auto fields = SplitTabs(rest, 2);
                const std::string_view value = fields.size() > 1 ? fields[1] : std::string_view{};
                const CWatchEntry parsed = ParseWatchValue(fields[0], value, "");
                // A file item with a directory of its own would read and
                // write real files: left out.
                if (parsed.kind == kKindFileTx && !FileItemPath(parsed).empty()) break;
                store.SetStringValue(list, std::string(fields[0]), std::string(value));
                break;
            }
            case 'V':
            case 'C': {
                auto fields = SplitTabs(rest, 3);
                fields.resize(3);
                if (line[0] == 'V')
                    SetValue(store, kHkeyLocalMachine, fields[0], fields[1], fields[2]);
                else
                    changes.push_back(fields);
                break;
            }
            case 'S': {
                auto fields = SplitTabs(rest, 3);
                fields.resize(3);
                for (const auto& entry : ScanSection(fields[2], fields[0], fields[1])) {
                    std::string prefix;
                    int number = 0;
                    if (!ParseSectionEntryName(entry.name, &prefix, &number)) __builtin_trap();
                    if (!entry.line.starts_with(prefix) || !entry.line.ends_with(entry.value))
                        __builtin_trap();
                }
                break;
            }
            default:
                break;
        }
    }
    store.CloseKey(list);

    AlternatingPrompter prompter(pattern);
    CRegMonitor monitor(store, prompter, "");
    if (monitor.WatchEntryCount() > kMaxWatchItems) __builtin_trap();
    monitor.ReadInitialState();
    monitor.Check();
    for (const auto& change : changes)
        SetValue(store, kHkeyLocalMachine, change[0], change[1], change[2]);
    monitor.Check();
    if (monitor.WatchEntryCount() > 0) {
        const CWatchState& first = monitor.Snapshot()[0];
        if (first.count > 0) monitor.DeleteEntry(first.name, first.entryNames[0], true);
    }
    if (store.OpenHandleCount() != 0) __builtin_trap();
    return 0;
}
