/*
 * Finds which dpkg package owns each of a set of files and returns that package's description,
 * version, maintainer and name. Lookup first turns the paths into a table of wanted names, then
 * scans the package file lists for owners, and only when it found one parses the status file and
 * matches owners to installed stanzas. Results keep the positions of the input paths, and an entry
 * stays empty when any of these steps finds nothing.
 */
#include "platform/PackageVersionInfo.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/ProcFs.h"

namespace vellox {

namespace {

// Debian's merged /usr: a package may list /bin/x while the running program
// is /usr/bin/x (the same file through the /bin link).
std::optional<std::string> UnmergedAlias(const std::string& path) {
    static const char* const kMerged[] = {"/usr/bin/",   "/usr/sbin/",  "/usr/lib/",
                                          "/usr/lib32/", "/usr/lib64/", "/usr/libx32/"};
    // Dropping the first 4 characters removes "/usr" and keeps the slash: /usr/bin/ls becomes
    // /bin/ls. Other paths have no second name.
    for (const char* prefix : kMerged) {
        if (path.rfind(prefix, 0) == 0) return path.substr(4);
    }
    return std::nullopt;
}

std::vector<std::string> ListFiles(const std::string& infoDir) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(infoDir.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        // The length test demands at least one character before ".list", so Lookup can cut off the
        // 5-character suffix and still have an owner name.
        if (name.size() > 5 && name.substr(name.size() - 5) == ".list") names.emplace_back(name);
    }
    ::closedir(dir);
    // Directory order is unspecified. Sorting makes the result repeatable when several packages
    // list the same file, since Lookup keeps the first owner it meets.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Splits the text into stanzas at blank lines and keeps the fields that Lookup needs. The values
// are copied, so the result does not depend on the text afterwards. If a field is repeated within
// a stanza, the last value wins.
std::vector<DpkgStanza> ParseDpkgStatus(const std::string& text) {
    std::vector<DpkgStanza> stanzas;
    DpkgStanza current;
    bool any = false;
    // Runs at each blank line and once at the end. Several blank lines in a row add nothing, and a
    // stanza without a package name is dropped.
    auto flush = [&] {
        if (any && !current.package.empty()) stanzas.push_back(current);
        current = DpkgStanza{};
        any = false;
    };
    std::size_t pos = 0;
    // The position may equal the size: text that ends in a newline then yields one last empty
    // line, which closes the stanza. Without a final newline, the flush after the loop does it.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            flush();
            if (end == text.size()) break;
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') continue;  // continuation of the field before
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        // Only the first colon separates name and value, so a version such as 1:2.3-4 stays whole.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        any = true;
        if (name == "Package") {
            current.package = value;
            current.strings.productName = value;
        } else if (name == "Architecture") {
            current.architecture = value;
        } else if (name == "Status") {
            current.status = value;
        } else if (name == "Version") {
            current.strings.productVersion = value;
        } else if (name == "Maintainer") {
            current.strings.companyName = value;
        } else if (name == "Description") {
            current.strings.fileDescription = value;  // the synopsis line only
        }
        if (end == text.size()) break;
    }
    flush();
    return stanzas;
}

PackageVersionInfo::PackageVersionInfo(std::string dpkgRoot) : root_(std::move(dpkgRoot)) {}

std::vector<std::optional<VersionStrings>> PackageVersionInfo::Lookup(
    const std::vector<std::string>& paths) const {
    std::vector<std::optional<VersionStrings>> results(paths.size());
    // Every name a wanted file may be listed under, to the files wanting it.
    std::unordered_map<std::string, std::vector<std::size_t>> wanted;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        // Equal paths share one entry that holds all their positions, so each of them gets its own
        // result.
        wanted[paths[i]].push_back(i);
        if (std::optional<std::string> alias = UnmergedAlias(paths[i])) wanted[*alias].push_back(i);
    }
    if (wanted.empty()) return results;

    // Owner list name ("coreutils", "libc6:amd64") for each file.
    std::vector<std::string> owners(paths.size());
    std::size_t unresolved = paths.size();
    const std::string infoDir = root_ + "/info";
    std::string text;
    for (const std::string& listName : ListFiles(infoDir)) {
        // Once every path has an owner, the remaining lists need not be read.
        if (unresolved == 0) break;
        if (!ReadTextFile(infoDir + "/" + listName, &text)) continue;
        const std::string owner = listName.substr(0, listName.size() - 5);
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            auto it = wanted.find(text.substr(pos, end - pos));
            pos = end + 1;
            if (it == wanted.end()) continue;
            for (std::size_t i : it->second) {
                // The first owner stays. The test also keeps the count right when a list holds
                // both /usr/bin/x and /bin/x, which lead to the same position.
                if (owners[i].empty()) {
                    owners[i] = owner;
                    --unresolved;
                }
            }
        }
    }
    if (unresolved == paths.size()) return results;

    std::string status;
    if (!ReadTextFile(root_ + "/status", &status)) return results;
    std::vector<DpkgStanza> stanzas = ParseDpkgStatus(status);
    // One package name can have a stanza for each architecture, hence the multimap. Its keys and
    // pointers refer into stanzas, which must not change while the map is in use.
    std::unordered_multimap<std::string_view, const DpkgStanza*> byPackage;
    for (const DpkgStanza& stanza : stanzas) byPackage.emplace(stanza.package, &stanza);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (owners[i].empty()) continue;
        std::string package = owners[i];
        std::string architecture;
        // The owner "libc6:amd64" becomes package "libc6" and architecture "amd64". An owner
        // without a colon accepts a stanza of any architecture.
        if (std::size_t colon = package.find(':'); colon != std::string::npos) {
            architecture = package.substr(colon + 1);
            package.resize(colon);
        }
        auto [first, last] = byPackage.equal_range(package);
        for (auto it = first; it != last; ++it) {
            const DpkgStanza& stanza = *it->second;
            if (!architecture.empty() && stanza.architecture != architecture) continue;
            // Only an installed package vouches for the file.
            if (stanza.status.size() < 10 ||
                stanza.status.compare(stanza.status.size() - 10, 10, " installed") != 0) {
                continue;
            }
            results[i] = stanza.strings;
            break;
        }
    }
    return results;
}

// Leaves *strings untouched when it returns false.
bool PackageVersionInfo::ReadVersionInfo(const std::string& path, VersionStrings* strings) const {
    std::vector<std::optional<VersionStrings>> found = Lookup({path});
    if (!found[0]) return false;
    *strings = *found[0];
    return true;
}

}  // namespace vellox
