/*
 * Turns message numbers and record fields into the finished texts that the monitor shows. The
 * error and question builders fetch a pattern from one switch and hand it, with their arguments in
 * placeholder order, to a single filler. Nothing here keeps state, so the calls may come in any
 * order.
 */
#include "regmon/RegMonitorMessages.h"

namespace vellox::regmon {

// The returned view points at a string literal and so stays valid for the whole run. A number
// without a case gives an empty view, which fills to an empty text.
std::string_view MessageTemplate(MessageId id) {
    switch (id) {
        case kMsgDeleteValue:
            return "Delete this value?";
        case kMsgRecordChanged:
            return "Record in registry is changed:\n\n"
                   "New record...\n"
                   "Key:              %s\nValue name: %s\nValue data:   %s\n\n"
                   "Old record...\n"
                   "Key:              %s\nValue name: %s\nValue data:   %s\n\n"
                   "Do you allow this changes?";
        case kMsgNewRecord:
            return "New record in registry found:\n\n"
                   "Key:              %s\nValue name: %s\nValue data:   %s\n\n"
                   "Do you allow this changes?";
        case kMsgOpenKeyFailed:
            return "Error calling RegOpenKeyEx(...). Error #%d";
        case kMsgInvalidKeyName:
            return "Invalide registry key name";
        case kMsgSetValueFailed:
            return "Error calling RegSetValueEx(...). Error #%d";
        case kMsgDeleteValueFailed:
            return "Error calling RegDeleteValue. Error #%d";
        case kMsgEnumValueFailed:
            return "Error calling RegEnumValue(...). Error #%d";
        case kMsgNoMemory:
            return "Not enough memory for m_pc arrays.";
        case kMsgQueryInfoKeyFailed:
            return "Error calling QueryInfoKey(...). Error #%d";
        case kMsgDeleteKeyFailed:
            return "Error calling RegDeleteKey. Error #%d";
    }
    return {};
}

// Goes over the pattern once and does not scan inserted text again: "#%d" with "5" gives "#5".
// When the arguments run out, the remaining placeholders stay as written; surplus arguments are
// dropped.
std::string FillPlaceholders(std::string_view pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 'd' || pattern[i + 1] == 's') && next != args.end()) {
            out += *next++;
            // Moves onto the placeholder's letter, which the loop's own step then passes.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string ErrorText(MessageId id, long code) {
    return FillPlaceholders(MessageTemplate(id), {std::to_string(code)});
}

std::string NewRecordQuestion(const std::string& item, const std::string& entry,
                              const std::string& value) {
    return FillPlaceholders(MessageTemplate(kMsgNewRecord), {item, entry, value});
}

std::string ChangedRecordQuestion(const std::string& item, const std::string& entry,
                                  const std::string& value, const std::string& oldEntry,
                                  const std::string& oldValue) {
    // The item goes in twice because the pattern has a Key line in both its new and its old block.
    return FillPlaceholders(MessageTemplate(kMsgRecordChanged),
                            {item, entry, value, item, oldEntry, oldValue});
}

}  // namespace vellox::regmon
