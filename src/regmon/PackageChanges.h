#pragma once
// What the package manager does to the watched places: the temporary files
// dpkg and ucf make while they install, the files an installed package owns
// with the content it shipped, and whether dpkg is at work right now.
#include <string>
#include <string_view>

namespace vellox {

// "*.dpkg-new", "*.dpkg-tmp", "*.dpkg-old", "*.dpkg-dist" and "*.ucf-*":
// never run from a start-up folder, and gone or renamed when dpkg is done.
bool IsPackageTemporaryName(std::string_view name);

// The package database folder, "/var/lib/dpkg" unless set (tests point it
// at a folder of their own; an empty root knows no packages).
void SetPackageDatabaseRoot(std::string root);
const std::string& PackageDatabaseRoot();

// Whether dpkg, or apt in front of it, holds its lock: what it writes is
// looked at once it is done.
bool PackageManagerBusy();

// The package that installed the file at `path` with exactly the content
// it has now (by the checksum dpkg recorded for it: the status file's
// Conffiles, or info/<package>.md5sums); empty when no package owns the
// file or the content is not what the package shipped.
std::string PackageOfFile(const std::string& path);

}  // namespace vellox
