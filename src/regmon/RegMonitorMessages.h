#pragma once
// The registry monitor's messages and questions, by their string numbers.
#include <initializer_list>
#include <string>
#include <string_view>

namespace vellox::regmon {

enum MessageId : int {
    kMsgDeleteValue = 63006,
    kMsgRecordChanged = 63007,
    kMsgNewRecord = 63008,
    kMsgOpenKeyFailed = 63009,
    kMsgInvalidKeyName = 63010,
    kMsgSetValueFailed = 63011,
    kMsgDeleteValueFailed = 63012,
    kMsgEnumValueFailed = 63013,
    kMsgNoMemory = 63014,
    kMsgQueryInfoKeyFailed = 63015,
    kMsgDeleteKeyFailed = 63017,
};

// The text of a message as stored, with its %d / %s placeholders.
std::string_view MessageTemplate(MessageId id);

// Fills the placeholders of `pattern` from left to right with `args`
// (%d and %s alike). The arguments are inserted literally, so a value that
// contains a '%' of its own is shown as it is.
std::string FillPlaceholders(std::string_view pattern, std::initializer_list<std::string> args);

// An error message with the store's result code ("... Error #5").
std::string ErrorText(MessageId id, long code);

// 63008 for a new entry of the item `item`.
std::string NewRecordQuestion(const std::string& item, const std::string& entry,
                              const std::string& value);
// 63007 for a changed entry: the new record, then the old one.
std::string ChangedRecordQuestion(const std::string& item, const std::string& entry,
                                  const std::string& value, const std::string& oldEntry,
                                  const std::string& oldValue);

}  // namespace vellox::regmon
