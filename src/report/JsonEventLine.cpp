#include "report/JsonEventLine.h"

#include "report/JsonText.h"

namespace vellox {

std::string JsonEventLine(const EventRecord& record) {
    std::string line = "{";
    std::string openObject;  // the name of the nested object being written
    bool first = true;
    bool firstInObject = true;
    for (const EventField& field : record.fields) {
        const std::size_t dot = field.name.find('.');
        const std::string object = dot == std::string::npos ? "" : field.name.substr(0, dot);
        const std::string key = dot == std::string::npos ? field.name : field.name.substr(dot + 1);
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
    return line;
}

}  // namespace vellox
