#pragma once
// One event as one line of JSON (the object and its line feed).
#include <string>

#include "report/EventFields.h"

namespace vellox {

// Fields named "a.b" go into the object "a"; fields of one object are kept
// next to each other by the record's order.
std::string JsonEventLine(const EventRecord& record);
// The same line added to the end of `line`.
void AppendJsonEventLine(std::string& line, const EventRecord& record);

}  // namespace vellox
