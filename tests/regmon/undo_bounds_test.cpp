// An undo acts only inside its place and only on what was read: a stored
// state that names a path with "/../" or a sibling whose name merely starts
// with the place's is refused, and a link pointed elsewhere after it was
// read is left alone. The states are the ones a reading gives, with their
// path changed the way a tampered baseline would change it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/KeyStore.h"
#include "regmon/SectionFile.h"
#include "regmon/StartupPlaces.h"
#include "regmon/regmon_temp_folder.h"

namespace vellox::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kEntry[] = "[Desktop Entry]\nExec=/bin/true\n";

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// `text` with its one occurrence of `from` replaced; empty when there is none.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return {};
    return text.substr(0, at) + to + text.substr(at + from.size());
}

class UndoBounds : public ::testing::Test {
  protected:
    UndoBounds() {
        item_.name = "Autostart";
        item_.kind = kKindDesktopFolder;
        item_.places = {place_.string()};
        fs::create_directories(place_);
    }

    // The undo text of the place's one entry as it reads now.
    std::string UndoNow() {
        PlaceReading reading;
        ReadPlaces(item_, &reading);
        EXPECT_EQ(reading.entries.size(), 1u);
        return reading.entries.empty() ? std::string() : reading.entries[0].undo;
    }

    TempFolder temp_{"undo-bounds"};
    fs::path place_ = temp_.Path() / "autostart";
    fs::path entry_ = place_ / "app.desktop";
    CWatchEntry item_;
};

// Where a tampered state may point instead of the entry, beside the place.
struct Outside {
    const char* name;
    fs::path (*path)(const fs::path& place);
};
const Outside kOutside[] = {
    {"a sibling whose name extends the place's",
     [](const fs::path& place) { return fs::path(place.string() + "-evil") / "app.desktop"; }},
    {"a way out through ..",
     [](const fs::path& place) { return place / ".." / "autostart-evil" / "app.desktop"; }},
};

TEST_F(UndoBounds, NewEntryUndoActsOnlyInsideThePlace) {
    Write(entry_, kEntry);
    const fs::path victim = temp_.Path() / "autostart-evil" / "app.desktop";
    Write(victim, kEntry);
    const std::string undo = UndoNow();
    for (const Outside& outside : kOutside) {
        SCOPED_TRACE(outside.name);
        const std::string tampered = Replaced(undo, entry_.string(), outside.path(place_).string());
        ASSERT_FALSE(tampered.empty()) << undo;
        EXPECT_EQ(UndoNewPlaceEntry(item_, tampered), kErrorInvalidParameter);
        EXPECT_EQ(Read(victim), kEntry);
    }
    // The state as read removes the entry: only the path was refused.
    EXPECT_EQ(UndoNewPlaceEntry(item_, undo), kErrorSuccess);
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_TRUE(fs::exists(victim));
}

TEST_F(UndoBounds, RestoreActsOnlyInsideThePlace) {
    Write(entry_, kEntry);
    const std::string accepted = UndoNow();
    const std::string changed = std::string(kEntry) + "Hidden=true\n";
    Write(entry_, changed);
    const std::string current = UndoNow();
    const fs::path victim = temp_.Path() / "autostart-evil" / "app.desktop";
    Write(victim, changed);
    for (const Outside& outside : kOutside) {
        SCOPED_TRACE(outside.name);
        const std::string there = outside.path(place_).string();
        const std::string tamperedCurrent = Replaced(current, entry_.string(), there);
        const std::string tamperedAccepted = Replaced(accepted, entry_.string(), there);
        ASSERT_FALSE(tamperedCurrent.empty() || tamperedAccepted.empty());
        EXPECT_EQ(RestorePlaceEntry(item_, tamperedCurrent, tamperedAccepted),
                  kErrorInvalidParameter);
        EXPECT_EQ(Read(victim), changed);
    }
    EXPECT_EQ(RestorePlaceEntry(item_, current, accepted), kErrorSuccess);
    EXPECT_EQ(Read(entry_), kEntry);
    EXPECT_EQ(Read(victim), changed);
}

// A link read as pointing at one file and pointed at another before the
// answer: neither the undo of the new link nor a restore touches it.
TEST_F(UndoBounds, LinkPointedElsewhereAfterTheReadingIsLeftAlone) {
    const fs::path first = temp_.Path() / "first.desktop";
    const fs::path second = temp_.Path() / "second.desktop";
    const fs::path other = temp_.Path() / "other.desktop";
    for (const fs::path& target : {first, second, other}) Write(target, kEntry);

    fs::create_symlink(first, entry_);
    const std::string accepted = UndoNow();
    fs::remove(entry_);
    fs::create_symlink(second, entry_);
    const std::string current = UndoNow();
    // Pointed elsewhere between the reading and the answer.
    fs::remove(entry_);
    fs::create_symlink(other, entry_);

    EXPECT_EQ(UndoNewPlaceEntry(item_, current), kErrorLineNotAsExpected);
    EXPECT_EQ(RestorePlaceEntry(item_, current, accepted), kErrorLineNotAsExpected);
    ASSERT_TRUE(fs::is_symlink(entry_));
    EXPECT_EQ(fs::read_symlink(entry_), other);

    // Read again, the undo acts.
    EXPECT_EQ(UndoNewPlaceEntry(item_, UndoNow()), kErrorSuccess);
    EXPECT_FALSE(fs::is_symlink(entry_));
    for (const fs::path& target : {first, second, other}) EXPECT_EQ(Read(target), kEntry);
}

}  // namespace
}  // namespace vellox::testing
