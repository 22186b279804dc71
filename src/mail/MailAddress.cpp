/*
 * Joins display name and mailbox as stored, adding no quotes.
 */
#include "mail/MailAddress.h"

namespace vellox {

std::string CMailAddress::GetText() const {
    if (name.empty()) return address;
    return name + " <" + address + ">";
}

}  // namespace vellox
