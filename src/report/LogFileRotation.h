#pragma once
// The generations of a rotated log: "vellox.log.1" the newest, up to
// "vellox.log.KEEP" the oldest. Called with the log's lock held, so that no
// writer appends between the size check and the renames.
#include <string>

namespace vellox {

// Moves each kept generation one up (the oldest gives way), then `path` to
// path + ".1"; with `keep` 0 the full file is removed instead. True when
// nothing is left at `path`, so that a new file can be begun.
bool RotateLogGenerations(const std::string& path, int keep);

// "vellox.log.3" for generation 3.
std::string LogGenerationPath(const std::string& path, int generation);

}  // namespace vellox
