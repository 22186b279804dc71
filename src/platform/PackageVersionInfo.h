#pragma once
// Version information of program files from the dpkg database: the package
// that owns a file (info/<package>.list) gives the description's first line,
// the version, the maintainer and the package name (status file).
#include <optional>
#include <string>
#include <vector>

namespace vellox {

struct VersionStrings {
    std::string fileDescription;  // the description's first line
    std::string productVersion;   // Version
    std::string companyName;      // Maintainer
    std::string productName;      // Package
};

class PackageVersionInfo {
  public:
    // `dpkgRoot` is the folder that stands for /var/lib/dpkg.
    explicit PackageVersionInfo(std::string dpkgRoot = "/var/lib/dpkg");

    // One pass over the database for all `paths`; nothing for a file no
    // installed package owns, or when the database can't be read.
    std::vector<std::optional<VersionStrings>> Lookup(const std::vector<std::string>& paths) const;

    // The same for one file; false when it has no version information.
    bool ReadVersionInfo(const std::string& path, VersionStrings* strings) const;

  private:
    std::string root_;
};

// The field values of one status-file stanza, by package and architecture.
struct DpkgStanza {
    std::string package;
    std::string architecture;
    std::string status;
    VersionStrings strings;
};
std::vector<DpkgStanza> ParseDpkgStatus(const std::string& text);

}  // namespace vellox
