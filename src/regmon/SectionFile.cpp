/*
 * Turns one section of a text configuration file into named entries and edits a single line of it
 * without touching the other bytes. Both directions rest on the same walk: SplitLines cuts the
 * text into views with byte offsets, FindSection gives the starting line, and lines with a prefix
 * are counted from 1. ScanSection puts that count into the entry name, ParseSectionEntryName takes
 * it out again, and RewriteSectionLine repeats the count to find the line. The views point into
 * the caller's text, which must outlive them. The file helpers report failures as key-store codes.
 */
#include "regmon/SectionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/KeyStore.h"
#include "regmon/EntryFiles.h"

namespace vellox {

namespace {

// The index of the first line that equals the section line, or the number
// of lines when there is none.
std::size_t FindSection(const std::vector<FileLine>& lines, std::string_view sectionLine) {
    std::size_t i = 0;
    while (i < lines.size() && lines[i].text != sectionLine) ++i;
    return i;
}

// The line must be at least prefixLength long, or substr throws; ScanSection calls this after
// starts_with has matched. Any mix of '=' and blanks is dropped, so "run = =x" with prefix "run"
// gives "x", while trailing blanks stay.
std::string_view ValueAfterPrefix(std::string_view line, std::size_t prefixLength) {
    std::string_view value = line.substr(prefixLength);
    while (!value.empty() &&
           (value.front() == '=' || value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return value;
}

}  // namespace

long CodeOfErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
        // This is what open reports for a symbolic link when O_NOFOLLOW is set.
        case ELOOP:
            return kErrorAccessDenied;
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        default:
            // Other errors keep their errno number, so a full disk comes back as ENOSPC itself.
            return error;
    }
}

bool WriteWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked for, so the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

long ReadRegularFile(const std::string& path, bool followLink, std::string* content,
                     unsigned* mode) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the type can be checked once
    // there is a descriptor.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return CodeOfErrno(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kErrorAccessDenied;
    }
    if (info.st_size > static_cast<off_t>(kMaxWatchedFileSize)) {
        ::close(fd);
        return kErrorMoreData;
    }
    *mode = info.st_mode & 07777;
    // Earlier failures leave the caller's content as it was; a read error further down leaves the
    // part read so far.
    content->clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return CodeOfErrno(error);
        }
        if (got == 0) break;
        content->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return kErrorSuccess;
}

long ReplaceFile(const std::string& path, std::string_view content, unsigned mode) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file shares the folder because rename cannot cross file systems. For "/a.ini"
    // the folder is empty and the template becomes "/.a.ini.XXXXXX".
    std::string temp = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return CodeOfErrno(errno);
    // mkstemp creates the file for its owner alone, so the mode is set here. The data is synced
    // before the rename, so that a crash does not leave the final name on unwritten content.
    bool ok = ::fchmod(fd, mode) == 0 && WriteWhole(fd, content) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // close can still report a failed write; an error found earlier is kept in preference to it.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return CodeOfErrno(error);
    }
    return kErrorSuccess;
}

std::vector<FileLine> SplitLines(std::string_view content) {
    std::vector<FileLine> lines;
    std::size_t begin = 0;
    while (begin < content.size()) {
        auto newline = content.find('\n', begin);
        const std::size_t end = newline == std::string_view::npos ? content.size() : newline + 1;
        std::size_t textEnd = newline == std::string_view::npos ? content.size() : newline;
        // Only a '\r' directly before '\n' belongs to the line end. "a=1\r\nb" gives {0, 5, "a=1"}
        // and {5, 6, "b"}; a '\r' at the very end of the text stays in the line.
        if (newline != std::string_view::npos && textEnd > begin && content[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({begin, end, content.substr(begin, textEnd - begin)});
        begin = end;
    }
    return lines;
}

std::string WithLineReplaced(std::string_view content, const FileLine& line,
                             const std::string* replacement) {
    std::string updated(content.substr(0, line.begin));
    if (replacement != nullptr) {
        updated += *replacement;
        // The bytes between text and end are the old line end: for {0, 5, "a=1"} that is 5 - 0 - 3
        // = 2 bytes, "\r\n". A last line without a line end gets none.
        updated +=
            content.substr(line.begin + line.text.size(), line.end - line.begin - line.text.size());
    }
    updated += content.substr(line.end);
    return updated;
}

bool ReadTextFile(const std::string& path, std::string* content) {
    unsigned mode = 0;
    return !path.empty() && ReadRegularFile(path, true, content, &mode) == kErrorSuccess;
}

std::vector<SectionEntry> ScanSection(std::string_view content, std::string_view sectionLine,
                                      std::string_view prefixList) {
    std::vector<SectionEntry> entries;
    const auto lines = SplitLines(content);
    const std::size_t section = FindSection(lines, sectionLine);
    if (section == lines.size()) return entries;
    for (auto end = prefixList.find(';'); end != std::string_view::npos;
         end = prefixList.find(';')) {
        const std::string_view prefix = prefixList.substr(0, end);
        prefixList.remove_prefix(end + 1);
        // Counting restarts for each prefix, so entries come grouped by prefix, not in file order,
        // and a line matching two prefixes appears under both.
        int number = 1;
        for (std::size_t i = section + 1; i < lines.size() && !lines[i].text.empty(); ++i) {
            const std::string_view text = lines[i].text;
            if (!text.starts_with(prefix)) continue;
            entries.push_back({std::string(prefix) + " #" + std::to_string(number++),
                               std::string(ValueAfterPrefix(text, prefix.size())),
                               std::string(text)});
        }
    }
    return entries;
}

bool ParseSectionEntryName(std::string_view entryName, std::string* prefix, int* number) {
    // The last mark counts, since a prefix may itself contain " #".
    const auto mark = entryName.rfind(" #");
    if (mark == std::string_view::npos) return false;
    const std::string_view digits = entryName.substr(mark + 2);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Empty digits already fail in from_chars, so front() is not reached for them. "#01" is
    // refused, leaving one spelling per number; "#2x" fails because parsing stops early.
    if (error != std::errc{} || end != digits.data() + digits.size() || value < 1 ||
        digits.front() == '0')
        return false;
    *prefix = entryName.substr(0, mark);
    *number = value;
    return true;
}

long RewriteSectionLine(const std::string& path, std::string_view sectionLine,
                        std::string_view prefix, int number, std::string_view expectedLine,
                        const std::string* replacement) {
    if (path.empty()) return kErrorFileNotFound;
    // A line end inside the replacement would make several lines of one and could shift the
    // numbers of those after it.
    if (replacement != nullptr && replacement->find_first_of("\r\n") != std::string::npos)
        return kErrorInvalidParameter;
    const auto edit = [&](const std::string& content, std::string* updated) -> long {
        const auto lines = SplitLines(content);
        const std::size_t section = FindSection(lines, sectionLine);
        const FileLine* target = nullptr;
        int seen = 0;
        // Without the section, the index starts past the last line, the loop does not run and
        // target stays null.
        for (std::size_t i = section + 1; i < lines.size() && !lines[i].text.empty(); ++i) {
            // Lines with other prefixes are not counted: in "load=a", "run=b", "load=c", number 2
            // of "load" is the third line.
            if (lines[i].text.starts_with(prefix) && ++seen == number) {
                target = &lines[i];
                break;
            }
        }
        if (target == nullptr || target->text != expectedLine) return kErrorLineNotAsExpected;
        *updated = WithLineReplaced(content, *target, replacement);
        return kErrorSuccess;
    };
    const long result = RewriteEntry(SplitEntryPath(path), nullptr, edit);
    // These two codes of RewriteEntry are folded into the plain refusal that callers of this
    // function know.
    return result == kErrorNotTheFileRead || result == kErrorPlaceNotSafe ? kErrorAccessDenied
                                                                          : result;
}

}  // namespace vellox
