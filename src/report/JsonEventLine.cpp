#include "report/JsonEventLine.h"

#include <string_view>

#include "report/JsonText.h"

namespace vellox {

std::string JsonEventLine(const EventRecord& record) {
    std::string line;
    line.reserve(1024);  // an alert's line, in one allocation
    AppendJsonEventLine(line, record);
    return line;
}

void AppendJsonEventLine(std::string& line, const EventRecord& record) {
    line += '{';
    std::string_view openObject;  // the name of the nested object being written
    bool first = true;
    bool firstInObject = true;
    for (const EventField& field : record.fields) {
        const std::string_view name = field.name;
        const std::size_t dot = name.find('.');
        const std::string_view object = dot == std::string_view::npos ? "" : name.substr(0, dot);
        const std::string_view key = dot == std::string_view::npos ? name : name.substr(dot + 1);
        if (object != openObject) {
            if (!openObject.empty()) line += '}';
            openObject = object;
            if (!object.empty()) {
                if (!first) line += ',';
                first = false;
                AppendJsonString(line, object);
                line += ":{";
                firstInObject = true;
            }
        }
        bool& firstHere = openObject.empty() ? first : firstInObject;
        if (!firstHere) line += ',';
        firstHere = false;
        AppendJsonString(line, key);
        line += ':';
        if (field.number) {
            line += field.value;
        } else {
            AppendJsonString(line, field.value);
        }
    }
    if (!openObject.empty()) line += '}';
    line += "}\n";
}

}  // namespace vellox
