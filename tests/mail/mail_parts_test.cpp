// A report cut into mails: whole entries only, the fixed lines in each, and
// the subject numbered when there are several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/MailParts.h"

namespace vellox {
namespace {

using Lines = std::vector<std::string>;

const std::string kSeparator(73, '-');

// An entry of the log window: separator, then `lines` lines of 8 bytes
// ("line nn" and its break count 9).
Lines Entry(int number, int lines = 4) {
    Lines entry{kSeparator};
    for (int i = 0; i < lines; ++i)
        entry.push_back("e" + std::to_string(number) + " l" + std::to_string(i));
    return entry;
}

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(MailParts, EveryMailHasTheFixedLinesAndWholeEntriesOnly) {
    const Lines heading{"head", ""};
    const Lines footer{"foot"};
    // Lines before the first separator (a first report begins after it)
    // belong to the first entry.
    const Lines opening{"Type of attack: x", "Ports: 1->2"};
    const Lines lines = Concat({opening, Entry(1), Entry(2), Entry(3)});
    const std::size_t fixed = Joined(heading).size() + Joined(footer).size();
    const std::size_t entry = Joined(Entry(1)).size();
    const std::size_t first = Joined(opening).size();

    struct Case {
        std::size_t limit;
        std::vector<std::size_t> lineCounts;
    } const cases[] = {
        {1000000, {17}},                           // all in one
        {fixed + first + entry, {7, 5, 5}},        // one entry each after the first two
        {fixed + first + 2 * entry, {12, 5}},      // the opening and two entries fit
        {fixed + first + 2 * entry - 1, {7, 10}},  // one byte short; then two fit
        {1, {2, 5, 5, 5}},                         // nothing fits: one entry a mail
    };
    for (const Case& c : cases) {
        std::vector<MailPart> mails = SplitIntoMails(heading, lines, footer, c.limit);
        ASSERT_EQ(mails.size(), c.lineCounts.size()) << c.limit;
        std::size_t at = 0;
        for (std::size_t i = 0; i < mails.size(); ++i) {
            EXPECT_EQ(mails[i].lineCount, c.lineCounts[i]) << c.limit << " mail " << i;
            const Lines carried(lines.begin() + at, lines.begin() + at + mails[i].lineCount);
            EXPECT_EQ(mails[i].body, Joined(heading) + Joined(carried) + Joined(footer));
            // Every mail after the first begins with an entry's separator.
            if (i > 0) {
                EXPECT_EQ(carried.front(), kSeparator);
            }
            at += mails[i].lineCount;
        }
        EXPECT_EQ(at, lines.size()) << c.limit;
    }
}

TEST(MailParts, NoLinesStillGivesOneMailWithTheFixedLines) {
    std::vector<MailPart> mails = SplitIntoMails({"head"}, {}, {"foot"});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].body, "head\r\nfoot\r\n");
    EXPECT_EQ(mails[0].lineCount, 0u);
}

TEST(MailParts, SubjectsAndBodyLines) {
    EXPECT_EQ(PartSubject("Report", 0, 1), "Report");
    EXPECT_EQ(PartSubject("Report", 0, 3), "Report (1/3)");
    EXPECT_EQ(PartSubject("Report", 2, 3), "Report (3/3)");
    EXPECT_EQ(BodyLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(BodyLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(BodyLines(""), Lines{});
}

}  // namespace
}  // namespace vellox
