/*
 * Packs what an undo needs into one string, takes it apart again, and turns file content into
 * checksum text. MakeUndo joins the fields with NUL bytes, and ParseUndo splits them by the tag,
 * which alone decides between two fields and three. The entry helpers at the end read the same
 * text for just its file or tag.
 */
#include "regmon/PlaceUndoText.h"

#include <cstdio>

#include "regmon/StartupPlaces.h"

namespace vellox {

std::string MakeUndo(char tag, const std::string& path, const std::string& second,
                     const std::string* third, const FileIdentity* identity) {
    std::string undo(1, tag);
    if (identity != nullptr) {
        undo += '@';
        undo += IdentityText(*identity);
        undo += '\0';
    }
    undo += path;
    undo += '\0';
    undo += second;
    if (third != nullptr) {
        undo += '\0';
        undo += *third;
    }
    return undo;
}

std::optional<Undo> ParseUndo(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    Undo undo;
    undo.tag = text[0];
    std::size_t begin = 1;
    if (text[1] == '@') {
        begin = text.find('\0', 2);
        if (begin == std::string::npos ||
            !ParseIdentity(std::string_view(text).substr(2, begin - 2), &undo.identity))
            return std::nullopt;
        undo.identified = true;
        ++begin;
    }
    const auto first = text.find('\0', begin);
    if (first == std::string::npos) return std::nullopt;
    undo.path = text.substr(begin, first - begin);
    // The last field runs to the end, so a 'D' content may itself hold NUL bytes; an 'N' text
    // without its second separator is refused.
    const bool threeFields = undo.tag == 'N' || undo.tag == 'H' || undo.tag == 'W';
    const auto second = threeFields ? text.find('\0', first + 1) : std::string::npos;
    if (threeFields && second == std::string::npos) return std::nullopt;
    undo.second = text.substr(first + 1, threeFields ? second - first - 1 : std::string::npos);
    if (threeFields) undo.third = text.substr(second + 1);
    return undo;
}

// FNV-1a, carried on from `hash`, so a file read in pieces sums the same.
std::uint64_t AddToChecksum(std::uint64_t hash, std::string_view data) {
    for (const char c : data) {
        // Without the cast, a signed char of 0x80 or more would sign-extend and alter the upper
        // bits of the sum.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string ChecksumText(std::uint64_t hash) {
    // Sixteen zero-padded hex digits and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string Checksum(std::string_view data) {
    return ChecksumText(AddToChecksum(kChecksumStart, data));
}

std::string PlaceRoot(std::string place) {
    if (place.starts_with('?')) place.erase(0, 1);
    const auto slash = place.rfind('/');
    if (slash != std::string::npos && slash + 1 < place.size() && place[slash + 1] == '*')
        place.resize(slash);
    while (place.size() > 1 && place.back() == '/') place.pop_back();
    return place;
}

std::string PlaceEntryFile(const std::string& undo, const std::string& entryName) {
    if (const auto parsed = ParseUndo(undo)) return parsed->path;
    return entryName;
}

// Looser than ParseUndo: one NUL after the tag is enough, so a tag here doesn't promise that the
// text parses.
char PlaceEntryTag(const std::string& undo) {
    // Asked of every entry at every check: the tag alone, nothing copied.
    return undo.size() >= 2 && undo.find('\0', 1) != std::string::npos ? undo[0] : 0;
}

}  // namespace vellox
