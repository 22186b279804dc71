#include "report/LogFileRotation.h"

#include <stdio.h>
#include <unistd.h>

namespace vellox {

std::string LogGenerationPath(const std::string& path, int generation) {
    return path + "." + std::to_string(generation);
}

bool RotateLogGenerations(const std::string& path, int keep) {
    if (keep <= 0) return unlink(path.c_str()) == 0;
    // Oldest first, so that every rename lands on a name just freed (or on
    // the oldest, which is the one to drop). A gap in the row is skipped.
    for (int generation = keep - 1; generation >= 1; --generation) {
        rename(LogGenerationPath(path, generation).c_str(),
               LogGenerationPath(path, generation + 1).c_str());
    }
    return rename(path.c_str(), LogGenerationPath(path, 1).c_str()) == 0;
}

}  // namespace vellox
