/*
 * Holds the shared command states; the flag set is created on first use.
 */
#include "pages/CommandFlags.h"

namespace vellox {

CommandEnableFlags& CommandFlags() {
    static CommandEnableFlags flags;
    return flags;
}

std::atomic<int> ResolveHostNames{0};
std::atomic<int> EstablishedOnly{0};

}  // namespace vellox
