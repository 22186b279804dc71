/*
 * Stores a baseline as lines of text: a header, then an "I" line for an item's key followed by an
 * "E" line for each of its entries, with fields parted by tabs. SaveBaseline escapes the fields
 * and replaces the file; LoadBaseline reverses this and accepts a file only as a whole. The path
 * set by SetGuardBaselineFile is merely kept for callers, since loading and saving take their path
 * as an argument.
 */
#include "regmon/GuardBaseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/KeyStore.h"
#include "regmon/SectionFile.h"

namespace vellox {

namespace {

constexpr std::string_view kHeader = "vellox guard baseline 1";

std::string& BaselinePath() {
    static std::string path;
    return path;
}

// Appends to `out` without clearing it. Tabs and newlines never come out raw, which is what lets
// the reader split lines and fields before unescaping. Byte 0x1b becomes "\x1b"; bytes from 0x80
// up pass unchanged, so UTF-8 text stays readable.
void Escape(std::string_view text, std::string* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            *out += "\\\\";
        } else if (c == '\t') {
            *out += "\\t";
        } else if (c == '\n') {
            *out += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            *out += "\\x";
            *out += kHex[byte >> 4];
            *out += kHex[byte & 15];
        } else {
            *out += c;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The reverse of Escape: "\x1b" gives 1 * 16 + 11 = 27. An unknown escape or one cut off at the
// end makes the whole field fail, and `out` then holds only a part.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\':
                *out += '\\';
                break;
            case 't':
                *out += '\t';
                break;
            case 'n':
                *out += '\n';
                break;
            case 'x': {
                // Here i stands on the 'x', so both digits must lie at i + 1 and i + 2.
                if (i + 2 >= text.size()) return false;
                const int high = HexDigit(text[i + 1]);
                const int low = HexDigit(text[i + 2]);
                if (high < 0 || low < 0) return false;
                *out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Splits a line at its tabs into exactly `count` unescaped fields.
bool Fields(std::string_view line, std::size_t count, std::vector<std::string>* fields) {
    // An empty field still counts: "a", two tabs and "b" give three fields, and an empty line
    // gives one.
    fields->clear();
    while (true) {
        const auto tab = line.find('\t');
        fields->emplace_back();
        if (!Unescape(line.substr(0, tab), &fields->back())) return false;
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields->size() == count;
}

// Makes the missing parents first by calling itself on the part before the last '/'. For "/a/b" it
// handles "/a" and then stops, because the slash at position 0 leaves no parent to make.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    // EEXIST is accepted because another process may have made the folder after the stat above.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

void SetGuardBaselineFile(std::string path) { BaselinePath() = std::move(path); }
const std::string& GuardBaselineFile() { return BaselinePath(); }

// A missing file is told apart from a damaged one, and `problem` is set only for the latter.
// `items` is emptied at the start and again on damage, so a caller never sees half a baseline.
BaselineLoad LoadBaseline(const std::string& path, std::vector<BaselineItem>* items,
                          std::string* problem) {
    items->clear();
    std::string content;
    unsigned mode = 0;
    const long read = ReadRegularFile(path, false, &content, &mode);
    if (read == kErrorFileNotFound) return BaselineLoad::Missing;
    const auto damaged = [&](std::string why) {
        items->clear();
        *problem = std::move(why);
        return BaselineLoad::Damaged;
    };
    if (read != kErrorSuccess) {
        return damaged(read == kErrorMoreData ? "it is too large" : std::strerror(errno));
    }
    std::string_view rest = content;
    bool first = true;
    std::vector<std::string> fields;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        // SaveBaseline ends every line with a newline, so a last line without one means the file
        // was cut short.
        if (newline == std::string_view::npos) return damaged("it ends in the middle of a line");
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        if (first) {
            if (line != kHeader)
                return damaged("it does not start with \"" + std::string(kHeader) + "\"");
            first = false;
        } else if (line.starts_with("I\t")) {
            if (!Fields(line.substr(2), 1, &fields)) return damaged("a line cannot be read");
            items->push_back({fields[0], {}});
        } else if (line.starts_with("E\t") && !items->empty()) {
            if (!Fields(line.substr(2), 3, &fields)) return damaged("a line cannot be read");
            // Entries belong to the latest "I" line; an "E" line before any item counts as damage.
            items->back().entries.push_back({fields[0], fields[1], fields[2]});
        } else {
            return damaged("a line cannot be read");
        }
    }
    // Still true only when the content held no line at all. A header alone is a valid baseline
    // without items.
    if (first) return damaged("it is empty");
    return BaselineLoad::Loaded;
}

// The whole text is built in memory before the disk is touched. The field order name, value, undo
// must match what LoadBaseline reads back.
bool SaveBaseline(const std::string& path, const std::vector<BaselineItem>& items,
                  std::string* problem) {
    std::string text(kHeader);
    text += '\n';
    for (const BaselineItem& item : items) {
        text += "I\t";
        Escape(item.key, &text);
        text += '\n';
        for (const BaselineEntry& entry : item.entries) {
            text += "E\t";
            Escape(entry.name, &text);
            text += '\t';
            Escape(entry.value, &text);
            text += '\t';
            Escape(entry.undo, &text);
            text += '\n';
        }
    }
    const auto slash = path.rfind('/');
    // A path without '/' needs no folder, and one directly below the root gives an empty folder
    // name, which MakeFolders accepts.
    if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
        *problem = std::strerror(errno);
        return false;
    }
    if (const long written = ReplaceFile(path, text, 0600); written != kErrorSuccess) {
        *problem =
            written == kErrorAccessDenied ? "access denied" : "error " + std::to_string(written);
        return false;
    }
    return true;
}

}  // namespace vellox
