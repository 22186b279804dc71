// Key files of arbitrary bytes: parsing never fails, and setting or deleting
// one value changes that value only, leaving every other value as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/KeyFileText.h"
#include "platform/KeyPath.h"

namespace {

using vellox::keyfile::Value;

// Turns the parsed list into a map, so that later comparisons look at names and data but not at
// order. emplace reports false for a name already present, which makes a repeated name a trap.
std::map<std::string, std::string> AsMap(const std::vector<Value>& values) {
    std::map<std::string, std::string> map;
    for (const Value& value : values) {
        if (!map.emplace(value.name, value.data).second) __builtin_trap();  // each name once
    }
    return map;
}

// The fuzzer's own model of how data reads back: blanks and tabs go from both ends and stay
// inside, so " a b\t" becomes "a b". Text of blanks alone becomes empty.
std::string Trimmed(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    namespace keyfile = vellox::keyfile;
    FuzzedDataProvider input(bytes, size);
    const std::string name = input.ConsumeRandomLengthString(32);
    const std::string data = input.ConsumeRandomLengthString(64);
    // Taken last, so the file text is whatever the bounded name and data leave over.
    const std::string text = input.ConsumeRemainingBytesAsString();

    const auto before = AsMap(keyfile::ParseValues(text));
    for (const auto& [valueName, valueData] : before) {
        if (valueName.empty() || valueName.find('\n') != std::string::npos) __builtin_trap();
        if (valueData.find('\n') != std::string::npos) __builtin_trap();
    }

    bool found = false;
    const std::string deleted = keyfile::DeleteValue(text, name, &found);
    auto afterDelete = AsMap(keyfile::ParseValues(deleted));
    // != binds tighter than &&, so a wrong `found` counts only for a valid name.
    if (found != (before.count(name) == 1) && keyfile::IsValidName(name)) __builtin_trap();
    if (!found && deleted != text) __builtin_trap();
    auto expected = before;
    // Erasing an absent name does nothing, so one comparison serves both a hit and a miss.
    expected.erase(name);
    if (afterDelete != expected) __builtin_trap();

    if (!keyfile::IsValidName(name) || !vellox::IsValidValueData(data)) return 0;
    const std::string set = keyfile::SetValue(text, name, data);
    expected = before;
    expected[name] = Trimmed(data);
    if (AsMap(keyfile::ParseValues(set)) != expected) __builtin_trap();
    // Compares the whole text, not just the parsed values, so a second identical set may not move
    // or reformat a single byte.
    if (keyfile::SetValue(set, name, data) != set)
        __builtin_trap();  // setting again changes nothing
    return 0;
}
