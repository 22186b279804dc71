#pragma once
// Key paths and value names as both key stores accept them, so that the
// in-memory store refuses exactly what the file-system store cannot hold.
#include <string>
#include <string_view>
#include <vector>

namespace vellox {

// Splits `path` at '\' into its parts; an empty path has no parts. Returns
// kErrorInvalidParameter for an empty part, a part "." or "..", or a part that
// holds a NUL byte, else kErrorSuccess. A '/' in a part stands for a '\' in
// the key's own name (see SubkeyNameInPath), so every part names one key.
long SplitKeyPath(std::string_view path, std::vector<std::string>* parts);

// How a key whose own name holds '\' (a file "a\b.desktop") is named in key
// paths and subkey lists: each '\' becomes '/', which no file name can hold.
// Without it such a key could be listed but never opened, and so never watched.
std::string SubkeyNameInPath(std::string_view name);

// A value name: not empty, no NUL, CR or LF.
bool IsValidValueName(std::string_view name);
// String data a value can hold in every store: no NUL, CR or LF.
bool IsValidValueData(std::string_view data);

}  // namespace vellox
