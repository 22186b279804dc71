// Which lines of a key file are values, and what a value's name and data are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KeyFileText.h"

namespace vellox {
namespace {

// Flattens each value to "name|data", so one vector comparison checks names, data, order and count
// together. For "a = b = c" the result is "a|b = c": the split is at the first '=', and later ones
// belong to the data.
std::vector<std::string> Parsed(const std::string& text) {
    std::vector<std::string> pairs;
    for (const keyfile::Value& value : keyfile::ParseValues(text)) {
        pairs.push_back(value.name + "|" + value.data);
    }
    return pairs;
}

TEST(KeyFileTextTest, LinesThatAreValues) {
    const struct {
        const char* text;
        std::vector<std::string> values;
    } cases[] = {
        {"", {}},
        {"a=1", {"a|1"}},
        {" \ta = 1 \t\n", {"a|1"}},
        {"a = b = c\n", {"a|b = c"}},
        {"a=\n", {"a|"}},
        {"a=1\na=2\n", {"a|1"}},  // the first line of a name counts
        {"a=1\r\nb=2\r", {"a|1", "b|2"}},
        {"# a=1\n; b=2\n  [c]=3\n[Section]\n", {}},
        {"=1\n  =2\nno equals\n\n\n", {}},
        {"A=1\na=2\n", {"A|1", "a|2"}},  // names are exact
        {"x y=1\n", {"x y|1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text), c.values) << c.text;
    }
}

// Both calls start from the same original text, not from each other's result. With
// "a=1\n#a=x\na=2\n", setting rewrites only the first "a" line, which is the one that counts.
// Deleting removes both, since a remaining "a=2" would otherwise become the value.
TEST(KeyFileTextTest, SetAndDeleteTouchOnlyTheirLines) {
    const struct {
        const char* text;
        const char* name;
        const char* data;
        const char* afterSet;
        const char* afterDelete;
    } cases[] = {
        {"", "a", "1", "a=1\n", ""},
        {"# c\nb=2", "a", "1", "# c\nb=2\na=1\n", "# c\nb=2"},
        {"  a = old  \nb=2\n", "a", "new", "a=new\nb=2\n", "b=2\n"},
        {"a=1\n#a=x\na=2\n", "a", "3", "a=3\n#a=x\na=2\n", "#a=x\n"},
        {"b=2\r\n", "a", "1", "b=2\r\na=1\r\n", "b=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keyfile::SetValue(c.text, c.name, c.data), c.afterSet);
        bool found = false;
        EXPECT_EQ(keyfile::DeleteValue(c.text, c.name, &found), c.afterDelete);
        // DeleteValue must report a find exactly when the text changes. The std::string makes this
        // compare contents, not pointers.
        EXPECT_EQ(found, std::string(c.text) != c.afterDelete);
    }
}

}  // namespace
}  // namespace vellox
