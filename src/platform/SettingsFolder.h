#pragma once
// Start-up check of the user's settings folder: the program still runs when
// it can't be written (the readers' defaults and whatever can be read apply),
// but the user is told once why changes will not be kept.
#include <string>

#include "platform/FileKeyStore.h"

namespace vellox {

// The folder that holds the program's profile under `roots`.
std::string ProfileFolder(const FileKeyStoreRoots& roots);

// Why nothing can be saved in `folder` (for example "Permission denied"), or
// "" when it can. A missing folder is judged by the nearest folder above it
// that exists, since the first write creates the rest. Leaves nothing behind.
std::string SettingsFolderProblem(const std::string& folder);

// The one line the programs print when SettingsFolderProblem() is not "".
std::string SettingsFolderWarning(const std::string& folder, const std::string& problem);

}  // namespace vellox
