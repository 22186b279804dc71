#include "platform/AutostartEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/UserHome.h"

namespace vellox {

namespace {

constexpr char kEntryName[] = "vellox.desktop";
constexpr char kProgramName[] = "vellox";

AutostartEntry::ChangeHook changeHook = nullptr;

// Makes `path` and its missing parents as folders.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
        return false;
    }
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string folder) : folder_(std::move(folder)) {}

std::string AutostartEntry::DefaultFolder() {
    return OwnConfigFolder(OwnHomeFolder()) + "/autostart";
}

std::string AutostartEntry::Path() const { return folder_ + "/" + kEntryName; }

std::string AutostartEntry::ExecValue(const std::string& program) {
    // Arguments holding a reserved character are put in double quotes, inside
    // which " ` $ and \ take a backslash; '%' starts a field code and is
    // doubled. The value as a whole is a desktop-entry string, so every
    // backslash is written twice once more.
    constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    const bool quote = program.find_first_of(kReserved) != std::string::npos;
    std::string argument;
    if (quote) argument += '"';
    for (const char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        if (c == '%') argument += '%';
        argument += c;
    }
    if (quote) argument += '"';
    std::string value;
    for (const char c : argument) {
        value += c;
        if (c == '\\') value += '\\';
    }
    return value;
}

bool AutostartEntry::Set(const std::string& workFolder) {
    // A line break or a NUL in the folder's name would end the Exec line and
    // let the rest of the name become lines of their own.
    if (workFolder.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return false;
    if (!MakeFolders(folder_)) return false;

    std::string program = workFolder;
    if (program.empty() || program.back() != '/') program += '/';
    program += kProgramName;
    const std::string text = std::string("[Desktop Entry]\n") +
                             "Type=Application\n"
                             "Name=Vellox\n"
                             "Comment=Intrusion detector\n"
                             "Exec=" +
                             ExecValue(program) + "\n" + "Terminal=false\n";

    // Written beside the entry and renamed over it, so a reader never sees
    // half an entry and a link in its place is replaced, not followed.
    std::string temporary = folder_ + "/.vellox.desktop.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text) && fchmod(fd, 0644) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), Path().c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    if (changeHook != nullptr) changeHook(Path());
    return true;
}

bool AutostartEntry::Remove() {
    if (unlink(Path().c_str()) == 0) {
        if (changeHook != nullptr) changeHook(Path());
        return true;
    }
    return errno == ENOENT;
}

void AutostartEntry::SetChangeHook(ChangeHook hook) { changeHook = hook; }

}  // namespace vellox
