#pragma once
// A mail address: a display name (may be empty) and the bare mailbox.
#include <string>

namespace vellox {

struct CMailAddress {
    std::string name;
    std::string address;

    // "name <address>", or the address alone when the name is empty. The name
    // is used as stored, so a trailing blank gives two blanks before the "<".
    std::string GetText() const;
};

}  // namespace vellox
