#pragma once
// Whether a text has the form of the mail Date header value:
// "Fri, 18 Dec 2026 14:31:34 +0100" (English names, the zone as a numeric
// offset at the end).
#include <cctype>
#include <string_view>

namespace vellox::testing {

inline bool IsMailDateText(std::string_view text) {
    constexpr std::string_view shape = "Aaa, 99 Aaa 9999 99:99:99 ";
    if (text.size() <= shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool fits = shape[i] == 'A'   ? std::isupper(c) != 0
                    : shape[i] == 'a' ? std::islower(c) != 0
                    : shape[i] == '9' ? std::isdigit(c) != 0
                                      : text[i] == shape[i];
        if (!fits) return false;
    }
    constexpr std::string_view days = "Sun Mon Tue Wed Thu Fri Sat";
    constexpr std::string_view months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    std::string_view zone = text.substr(shape.size());
    const bool numericZone = zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
                             zone.find_first_not_of("0123456789", 1) == zone.npos;
    return days.find(text.substr(0, 3)) % 4 == 0 && months.find(text.substr(8, 3)) % 4 == 0 &&
           numericZone;
}

// Whether `text` is `before`, a Date value and `after`.
inline bool IsTextAroundMailDate(std::string_view text, std::string_view before,
                                 std::string_view after) {
    return text.size() > before.size() + after.size() && text.substr(0, before.size()) == before &&
           text.substr(text.size() - after.size()) == after &&
           IsMailDateText(text.substr(before.size(), text.size() - before.size() - after.size()));
}

}  // namespace vellox::testing
