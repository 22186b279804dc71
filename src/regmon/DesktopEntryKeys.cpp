/*
 * Scans the text once, line by line, and gathers the values of the known keys in one list per key.
 * The joined result is built from these lists afterwards, so its order follows kKeys first and the
 * file second.
 */
#include "regmon/DesktopEntryKeys.h"

#include <array>
#include <vector>

namespace vellox {

namespace {

constexpr std::array<std::string_view, 6> kKeys{
    "Exec", "TryExec", "Hidden", "X-GNOME-Autostart-enabled", "OnlyShowIn", "NotShowIn"};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Taking '\r' off the end lets files with CRLF line ends match the group header and keep clean
    // values.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string DesktopEntryKeys(std::string_view text) {
    // These views point into the caller's text; nothing is copied until the join below.
    std::array<std::vector<std::string_view>, kKeys.size()> found;
    bool inEntry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A group repeated further down is merged by the launchers, so
            // every "[Desktop Entry]" counts, and only they do.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        for (std::size_t k = 0; k < kKeys.size(); ++k) {
            // Only the first '=' splits the line, so "Exec=env A=1 app" keeps "env A=1 app" as its
            // value.
            if (key == kKeys[k]) found[k].push_back(Trim(line.substr(equals + 1)));
        }
    }
    std::string value;
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        for (const std::string_view occurrence : found[k]) {
            if (!value.empty()) value += " | ";
            value += kKeys[k];
            value += '=';
            value += occurrence;
        }
    }
    return value;
}

}  // namespace vellox
