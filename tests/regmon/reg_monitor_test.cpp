// The monitor on the in-memory store: loading the watch list, the check,
// the answers and their undo, and the errors that stop a reading.
#include <algorithm>

#include "fakes/regmon_faulty_key_store.h"
#include "platform/ProfileNames.h"
#include "regmon/DefaultWatchList.h"
#include "regmon/RegMonitor.h"
#include "regmon/RegMonitorMessages.h"
#include "regmon/regmon_fixture.h"

namespace vellox::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Key paths are written without their root, since the store helpers take the root as a separate
// argument. The watch list spells the same key as one text with the root in front,
// "HKEY_LOCAL_MACHINE\Software\Run".
constexpr char kRun[] = "Software\\Run";
constexpr char kServices[] = "System\\Services";

// Gives the names in the order the monitor holds its items, so an ElementsAre on the result checks
// the order as well as the set. An item whose list value had no semicolon shows up as an empty
// string.
std::vector<std::string> Names(const CRegMonitor& monitor) {
    std::vector<std::string> names;
    for (int i = 0; i < monitor.WatchEntryCount(); ++i) names.push_back(monitor.WatchEntry(i).name);
    return names;
}

// Joins the two parallel arrays of a state into "name=value" texts, reading no further than
// `count`. For a REG_KEY item the name is the subkey and the value is that subkey's detail value,
// so a service "a" reads as "a=a.exe".
std::vector<std::string> Entries(const CWatchState& state) {
    std::vector<std::string> entries;
    for (std::uint32_t j = 0; j < state.count; ++j)
        entries.push_back(state.entryNames[j] + "=" + state.entryValues[j]);
    return entries;
}

// Seven values go in and six items come out. The typo in the root name drops its item and the
// later ones move up, which puts "Services" at index 3, "Odd" at 4 and "Wine" at 5. The indexes
// used below depend on this.
TEST_F(RegMonitorTest, LoadingKeepsTheWatchableItemsInOrder) {
    MakeKey(store_, kHkeyLocalMachine, kRun);
    MakeKey(store_, kHkeyLocalMachine, kServices);
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("NoSemicolon", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Missing;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Nowhere");
    Watch("Typo;REG_VAL", "HKEY_LOCAL_MACHIN\\Software\\Run");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    Watch("Odd;SOMETHING", "whatever");
    Watch("Wine;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
    // The second argument takes the place of WINDIR in a FILE_TX item, so "WINDIR\win.ini" becomes
    // "/nonexistent\win.ini". No such file exists, and the messages checked below show that this
    // is not reported as an error.
    auto& monitor = Start(nullptr, "/nonexistent");

    // A key that does not exist yet is watched for what appears there; a
    // root name that names no root is told, since the user believes that
    // place guarded.
    EXPECT_THAT(Names(monitor), ElementsAre("Run", "", "Missing", "Services", "Odd", "Wine"));
    // Without a semicolon the whole value name is taken as the kind and the name stays empty. The
    // item still holds its index, so items and snapshot states keep matching by position.
    EXPECT_EQ(monitor.WatchEntry(1).kind, "NoSemicolon");
    EXPECT_EQ(monitor.WatchEntry(5).file, "/nonexistent\\win.ini");
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre("Invalide registry key name.\nHKEY_LOCAL_MACHIN\\Software\\Run"));
    // Unknown kinds are listed and never read.
    EXPECT_EQ(monitor.Snapshot()[1].count, 0u);
    EXPECT_EQ(monitor.Snapshot()[1].name, "");
    EXPECT_EQ(monitor.Snapshot()[5].name, "Wine");
    // Each key opened while loading and reading must be closed again, including on the paths where
    // an item is passed over or its key is missing.
    EXPECT_EQ(store_.OpenHandleCount(), 0u);

    // What appears in the missing key is asked about.
    PutValue(store_, kHkeyLocalMachine, "Software\\Nowhere", "late", "late.exe");
    prompter_.Clear();
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("late.exe")));
    // ValueOf returns the error code as text when the read fails. Code 2 is "file not found", so
    // this shows that No has deleted the value that appeared.
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, "Software\\Nowhere", "late"), "<error 2>");
}

TEST_F(RegMonitorTest, LoadingStopsAtTheItemLimit) {
    MakeKey(store_, kHkeyLocalMachine, kRun);
    for (int i = 0; i < 132; ++i) {
        // Two values that are passed over do not count against the limit.
        const bool unknownRoot = i == 3 || i == 7;
        Watch("Item" + std::to_string(1000 + i) + ";REG_VAL",
              unknownRoot ? "HKEY_NOWHERE\\Software\\Run" : "HKEY_LOCAL_MACHINE\\Software\\Run");
    }
    auto& monitor = Start();
    // Of the 132 values two have an unknown root, which leaves 130 for 128 places. The last two,
    // Item1130 and Item1131, are the ones named in the message.
    ASSERT_EQ(monitor.WatchEntryCount(), 128);
    EXPECT_EQ(monitor.WatchEntry(0).name, "Item1000");
    EXPECT_EQ(monitor.WatchEntry(3).name, "Item1004");
    // Both skipped values lie before this index, so it is shifted by two: 127 + 2 gives Item1129.
    // Index 3 above is shifted by one, because just Item1003 has been passed over by then.
    EXPECT_EQ(monitor.WatchEntry(127).name, "Item1129");
    // Those left out are told, since the user believes them guarded.
    EXPECT_THAT(prompter_.Messages(),
                ::testing::Contains("Only the first 128 items of the watch list are watched. "
                                    "Not watched: Item1130, Item1131."));
}

// The failure is tied to the path of the watch list, and error 5 is access denied. The monitor is
// still usable afterwards, with no items, so the message is the user's one sign that nothing is
// guarded.
TEST_F(RegMonitorTest, AWatchListThatCannotBeReadIsTold) {
    FaultyKeyStore faulty(store_);
    faulty.Fail(FaultyKeyStore::Op::Open, kErrorAccessDenied, WatchListKeyPath());
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start(&faulty);
    EXPECT_EQ(monitor.WatchEntryCount(), 0);
    EXPECT_THAT(prompter_.Messages(), ElementsAre("Error calling RegOpenKeyEx(...). Error #5"));
    // The failure is still in force, so a further load fails too and says so through its return
    // value.
    EXPECT_FALSE(monitor.LoadWatchList());
}

// An unknown root costs one item, but an error from the enumeration ends the load. The middle
// value is over 600 bytes long and gives error 234 (more data), so "First" stays and "Last" is not
// reached although it is well formed.
TEST_F(RegMonitorTest, AnErrorInTheWatchListKeepsTheItemsBeforeIt) {
    MakeKey(store_, kHkeyLocalMachine, kRun);
    Watch("First;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("TooLong;REG_VAL", "HKEY_LOCAL_MACHINE\\" + std::string(600, 'x'));
    Watch("Last;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    EXPECT_THAT(Names(monitor), ElementsAre("First"));
    EXPECT_THAT(prompter_.Messages(), ElementsAre("Error calling RegEnumValue(...). Error #234"));
}

// No item is put in the list beforehand, so the first start finds no list and writes the default
// one. The second start finds the section there, though one value shorter, and must leave it
// alone.
TEST_F(RegMonitorTest, AMissingWatchListGetsTheDefaultListOnce) {
    Start();
    std::vector<std::string> written;
    KeyHandle list = 0;
    ASSERT_EQ(store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Query, &list), 0);
    std::string name, data;
    // Enumeration runs by index until the store returns an error, which marks the end. The
    // comparison below is between ordered lists, so the defaults must be written in the order of
    // DefaultWatchValues().
    for (std::uint32_t i = 0; store_.EnumValue(list, i, &name, &data) == kErrorSuccess; ++i)
        written.push_back(name + "=" + data);
    store_.CloseKey(list);
    std::vector<std::string> expected;
    for (const auto& value : DefaultWatchValues())
        expected.push_back(std::string(value.name) + "=" + value.data);
    EXPECT_EQ(written, expected);
    // A memory store has no files behind it, so only the win.ini item is
    // watched; the file-system places are the end-to-end suite's.
    EXPECT_THAT(Names(*monitor_), ElementsAre("Wine win.ini"));
    // The start must leave both folder keys in place and empty, or OpenKey would fail here.
    for (const char* folder : {"Software\\autostart", "Software\\systemd\\user"}) {
        KeyHandle key = 0;
        ASSERT_EQ(store_.OpenKey(kHkeyCurrentUser, folder, KeyAccess::Query, &key), 0) << folder;
        // Starting from 1 makes a failed count query fail the check, since the variable would then
        // not become 0.
        std::uint32_t subkeys = 1;
        store_.QuerySubkeyCount(key, &subkeys);
        EXPECT_EQ(subkeys, 0u) << folder;
        store_.CloseKey(key);
    }
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    // From then on the section is the user's: an item taken out stays out.
    ASSERT_EQ(store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &list), 0);
    // The value name carries the kind after the semicolon, while the monitor lists the item as
    // plain "Wine win.ini". A delete by the short name would find nothing.
    ASSERT_EQ(store_.DeleteValue(list, "Wine win.ini;FILE_TX"), kErrorSuccess);
    store_.CloseKey(list);
    Start();
    EXPECT_THAT(Names(*monitor_), IsEmpty());
}

// A list of an earlier version gets the default items it lacks, once; what
// the user added, changed or took out stays as it is.
TEST_F(RegMonitorTest, AnEarlierDefaultListGetsTheNewItemsOnceAndKeepsTheUsersItems) {
    // The version of the default list is kept under the settings key and not in the watch list
    // itself, so it can't be mistaken for an item to watch.
    const std::string settings = std::string(profile::kRootPath) + "\\" + profile::kSettings;
    const auto earlier = EarlierDefaultWatchValues();
    std::vector<DefaultWatchValue> previous;
    // This models a version 2 list from which the user has removed "SSH keys". That item has to
    // stay out of the upgraded list, which is why the second case names it in `out`.
    for (const auto& value : DefaultWatchValues()) {
        if (value.since <= 2 && value.name != "SSH keys;FILE_LN") previous.push_back(value);
    }
    // The cases differ in how the old version is recognised: the first has no mark at all, the
    // second is marked "2". In the first, earlier[0] still has its stock data and is removed,
    // while earlier[1] was altered by the user and so survives.
    const struct {
        const char* what;
        std::vector<DefaultWatchValue> list;  // besides the user's own item
        const char* mark;                     // nullptr: none
        std::string changed;                  // a default item the user changed
        std::vector<std::string> out;         // default items the user took out
        std::string gone;                     // an earlier default value that goes
    } cases[] = {
        {"the first version's list",
         {earlier[0], {earlier[1].name, "HKEY_LOCAL_MACHINE\\Software\\Run"}},
         nullptr,
         earlier[1].name,
         {},
         earlier[0].name},
        {"the previous version's list",
         previous,
         "2",
         "Shell start files;FILE_LN",
         {"SSH keys;FILE_LN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store, so the monitor of the last case goes first and then both keys
        // are emptied. A mark left at the current version would keep the next case from being
        // upgraded.
        monitor_.reset();
        for (const std::string& path : {WatchListKeyPath(), settings}) {
            KeyHandle key = 0;
            // A key that can't be opened, as when no start has created it yet, has no values to
            // clear.
            if (store_.OpenKey(kHkeyCurrentUser, path, KeyAccess::Full, &key) != kErrorSuccess)
                continue;
            std::string name, data;
            // The index stays at 0 because each delete moves the remaining values down by one.
            // Counting up would skip every second value.
            while (store_.EnumValue(key, 0, &name, &data) == kErrorSuccess)
                store_.DeleteValue(key, name);
            store_.CloseKey(key);
        }
        MakeKey(store_, kHkeyLocalMachine, kRun);
        // The changed item gets the .bashrc data whatever the case's own list holds for it, so one
        // check further down serves both cases.
        for (const auto& value : c.list)
            Watch(value.name, value.name == c.changed ? "HKEY_CURRENT_USER\\.bashrc" : value.data);
        Watch("Mine;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
        // An item of a new item's name is the user's.
        Watch("udev rules;FILE_LN", "HKEY_CURRENT_CONFIG\\my.rules");
        if (c.mark != nullptr)
            PutValue(store_, kHkeyCurrentUser, settings, kDefaultListSetting, c.mark);
        Start();
        const auto valueOf = [&](const std::string& name) {
            return ValueOf(store_, kHkeyCurrentUser, WatchListKeyPath(), name);
        };
        // Each default item must end in one of two states: absent if the user took it out, or
        // present with its default data. The item the user changed and the one whose name the user
        // had already taken are exempt here and compared with the user's data below.
        for (const auto& value : DefaultWatchValues()) {
            const bool out = std::find(c.out.begin(), c.out.end(), value.name) != c.out.end();
            if (out) {
                EXPECT_EQ(valueOf(value.name), "<error 2>") << value.name;
            } else if (value.name != c.changed && value.name != "udev rules;FILE_LN") {
                EXPECT_EQ(valueOf(value.name), value.data) << value.name;
            }
        }
        EXPECT_EQ(valueOf(c.changed), "HKEY_CURRENT_USER\\.bashrc");
        EXPECT_EQ(valueOf("Mine;REG_VAL"), "HKEY_LOCAL_MACHINE\\Software\\Run");
        EXPECT_EQ(valueOf("udev rules;FILE_LN"), "HKEY_CURRENT_CONFIG\\my.rules");
        if (!c.gone.empty()) {
            EXPECT_EQ(valueOf(c.gone), "<error 2>");
        }
        EXPECT_EQ(ValueOf(store_, kHkeyCurrentUser, settings, kDefaultListSetting),
                  std::to_string(kDefaultWatchListVersion));
        // Once: a new item the user takes out afterwards stays out.
        KeyHandle list = 0;
        // The mark now equals the current version, so the next start has no reason to add
        // anything. If the upgrade went by missing items instead of by the mark, this deleted one
        // would come back.
        ASSERT_EQ(store_.OpenKey(kHkeyCurrentUser, WatchListKeyPath(), KeyAccess::Full, &list), 0);
        ASSERT_EQ(store_.DeleteValue(list, "Boot scripts;FILE_LN"), kErrorSuccess);
        store_.CloseKey(list);
        Start();
        EXPECT_EQ(valueOf("Boot scripts;FILE_LN"), "<error 2>");
    }
}

// Three values cover the three outcomes of a comparison: "Keep" is unchanged and silent, "Edit" is
// a change and "Added" is new. The script hands out its answers in the order of the questions, so
// both get No.
TEST_F(RegMonitorTest, NewAndChangedValuesAreAskedAboutAndUndoneOnNo) {
    PutValue(store_, kHkeyLocalMachine, kRun, "Keep", "keep.exe");
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "edit.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("Keep=keep.exe", "Edit=edit.exe"));

    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "evil.exe");
    PutValue(store_, kHkeyLocalMachine, kRun, "Added", "added.exe");
    prompter_.Script({kAnswerNo, kAnswerNo});
    monitor.Check();
    // The whole text is compared because it tells the user what each answer will do. A change
    // shows the old record too and says No writes it back, while a new value has no old record and
    // No deletes it. The total of 2 counts questions, not the three values in the key.
    EXPECT_THAT(prompter_.Questions(),
                ElementsAre("Record in registry is changed:\n\nNew record...\n"
                            "Key:              Run\nValue name: Edit\nValue data:   evil.exe\n\n"
                            "Old record...\n"
                            "Key:              Run\nValue name: Edit\nValue data:   edit.exe\n\n"
                            "Do you allow this changes?\n\n"
                            "Place: Run\nWhat changed: 1 value changed\n"
                            "Yes keeps it as it is now: the change is accepted and not asked "
                            "about again.\nNo writes back the earlier value.\n"
                            "Question 1 of 2 of this check.",
                            "New record in registry found:\n\n"
                            "Key:              Run\nValue name: Added\nValue data:   added.exe\n\n"
                            "Do you allow this changes?\n\n"
                            "Place: Run\nWhat changed: 1 value added\n"
                            "Yes keeps it as it is now: the change is accepted and not asked "
                            "about again.\nNo deletes the new value.\n"
                            "Question 2 of 2 of this check."));
    EXPECT_EQ(prompter_.Boxes()[0].icon, PromptIcon::Information);
    EXPECT_EQ(prompter_.Boxes()[0].caption, "Vellox");
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Edit"), "edit.exe");
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Added"), "<error 2>");
    // The page is not called after a No that worked, since the store is back at the state the page
    // already shows.
    EXPECT_THAT(view_.calls, IsEmpty());

    // Undone, so the next check is quiet.
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_EQ(store_.OpenHandleCount(), 0u);
}

// Yes moves the accepted state forward instead of the store. A changed entry is replaced at its
// place and reaches the page as "set", a new one is appended and reaches it as "add", and the
// quiet second check proves that the snapshot took both in.
TEST_F(RegMonitorTest, YesTakesTheEntryIntoTheSnapshotAndThePage) {
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "edit.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "new.exe");
    PutValue(store_, kHkeyLocalMachine, kRun, "Added", "added.exe");
    prompter_.Script({kAnswerYes, kAnswerYes});
    monitor.Check();
    EXPECT_THAT(view_.calls, ElementsAre("set Run/Edit=new.exe", "add Run/Added=added.exe"));
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("Edit=new.exe", "Added=added.exe"));
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Added"), "added.exe");
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
}

// A deletion is not asked about and the snapshot keeps the last accepted data. That memory is what
// makes the return of "gone.exe" silent, and the return as "other.exe" a change that No can undo
// by writing "gone.exe" back. If the entry were dropped, the same return would count as a new
// value and No would delete it.
TEST_F(RegMonitorTest, AVanishedValueStaysUntilItComesBackChanged) {
    PutValue(store_, kHkeyLocalMachine, kRun, "Gone", "gone.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    KeyHandle run = 0;
    ASSERT_EQ(store_.OpenKey(kHkeyLocalMachine, kRun, KeyAccess::Full, &run), 0);
    ASSERT_EQ(store_.DeleteValue(run, "Gone"), kErrorSuccess);
    store_.CloseKey(run);
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("Gone=gone.exe"));

    PutValue(store_, kHkeyLocalMachine, kRun, "Gone", "gone.exe");
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());

    PutValue(store_, kHkeyLocalMachine, kRun, "Gone", "other.exe");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    ASSERT_EQ(prompter_.Questions().size(), 1u);
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Gone"), "gone.exe");
}

// The part after the semicolon in the item's data names the value read from each subkey. A subkey
// without that value, like "b", gives no entry and must come through the undo untouched.
TEST_F(RegMonitorTest, SubkeysAreWatchedThroughTheirDetailValue) {
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\a", "ImagePath", "a.exe");
    MakeKey(store_, kHkeyLocalMachine, "System\\Services\\b");  // no detail value
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\c", "ImagePath", "c.exe");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    auto& monitor = Start();
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("a=a.exe", "c=c.exe"));

    PutValue(store_, kHkeyLocalMachine, "System\\Services\\a", "ImagePath", "evil.exe");
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\d", "ImagePath", "d.exe");
    prompter_.Script({kAnswerNo, kAnswerNo});
    monitor.Check();
    // The two undos differ: for the changed "a" the detail value is written back, while for the
    // new "d" the whole subkey is deleted.
    EXPECT_EQ(prompter_.Questions().size(), 2u);
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, "System\\Services\\a", "ImagePath"), "a.exe");
    EXPECT_FALSE(KeyExists(store_, kHkeyLocalMachine, "System\\Services\\d"));
    EXPECT_TRUE(KeyExists(store_, kHkeyLocalMachine, "System\\Services\\b"));
    EXPECT_EQ(store_.OpenHandleCount(), 0u);
}

// Entries go up to 55 at the start and to 60 through accepted additions, so both the reading and
// the growth on Yes pass fifty. New entries are appended, which puts "v59" at index 59.
TEST_F(RegMonitorTest, AnItemMayHoldMoreThanFiftyEntries) {
    MakeKey(store_, kHkeyLocalMachine, kRun);
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    for (int i = 0; i < 55; ++i)
        PutValue(store_, kHkeyLocalMachine, kRun, "v" + std::to_string(i), "x");
    auto& monitor = Start();
    EXPECT_EQ(monitor.Snapshot()[0].count, 55u);
    // The sixtieth entry is asked about like the first.
    for (int i = 55; i < 60; ++i)
        PutValue(store_, kHkeyLocalMachine, kRun, "v" + std::to_string(i), "x");
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 5u);
    EXPECT_EQ(monitor.Snapshot()[0].count, 60u);
    EXPECT_EQ(monitor.Snapshot()[0].entryNames[59], "v59");
}

TEST_F(RegMonitorTest, NoReadingErrorStopsTheLaterItemsAndEachIsToldOnce) {
    const std::string big(600, 'x');
    PutValue(store_, kHkeyLocalMachine, "Software\\Long", "Big", big);
    PutValue(store_, kHkeyLocalMachine, "Software\\Doomed", "a", "1");
    PutValue(store_, kHkeyLocalMachine, kServices, "x", "1");
    MakeKey(store_, kHkeyLocalMachine, kRun);
    Watch("Long;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Long");
    Watch("Doomed;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Doomed");
    Watch("Broken;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    Watch("Later;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    FaultyKeyStore faulty(store_);
    // Only the subkey count of this one key fails. The REG_KEY item needs that count, while the
    // REG_VAL items don't, so "Broken" is the one that reports, and "Later" after it must still be
    // read.
    faulty.Fail(FaultyKeyStore::Op::SubkeyCount, kErrorAccessDenied, kServices);
    auto& monitor = Start(&faulty);
    // A value over 511 bytes is an entry like any other.
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("Big=" + big));
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre("Broken: Error calling QueryInfoKey(...). Error #5"));

    // A watched key deleted meanwhile is empty, not an error.
    KeyHandle software = 0;
    store_.OpenKey(kHkeyLocalMachine, "Software", KeyAccess::Full, &software);
    EXPECT_EQ(store_.DeleteSubkey(software, "Doomed"), kErrorSuccess);
    store_.CloseKey(software);
    // A change past the 511th byte is seen, shown cut and written back whole.
    PutValue(store_, kHkeyLocalMachine, "Software\\Long", "Big", big + "y");
    PutValue(store_, kHkeyLocalMachine, kRun, "Unseen", "x");
    // Both changes are undone in the first round, so the second has nothing left to ask. What it
    // adds is a further failed reading of "Broken", which must stay silent because the start has
    // already told it.
    for (int tick = 0; tick < 2; ++tick) {
        prompter_.Clear();
        prompter_.Script({kAnswerNo, kAnswerNo});
        monitor.Check();
        if (tick == 0) {
            EXPECT_THAT(prompter_.Questions(),
                        ElementsAre(HasSubstr("... [cut, 601 bytes in all]"), HasSubstr("Unseen")));
        }
        EXPECT_THAT(prompter_.Messages(), IsEmpty());  // the subkey count: told once
    }
    // ValueOf can't hold the 600 bytes and reports error 234, which at least shows that the value
    // is there. Its content is therefore read through QueryValue, where the length is no obstacle,
    // and compared whole: 600 bytes again, without the added "y".
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, "Software\\Long", "Big"), "<error 234>");
    KeyHandle longKey = 0;
    std::string data;
    store_.OpenKey(kHkeyLocalMachine, "Software\\Long", KeyAccess::Query, &longKey);
    store_.QueryValue(longKey, "Big", &data);
    store_.CloseKey(longKey);
    EXPECT_EQ(data, big);
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Unseen"), "<error 2>");
}

TEST_F(RegMonitorTest, RestoreAndDeleteForASharedNameActOnTheFirstItem) {
    PutValue(store_, kHkeyLocalMachine, kRun, "keep", "1");
    MakeKey(store_, kHkeyLocalMachine, kServices);
    Watch("Dup;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Dup;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    auto& monitor = Start();
    ASSERT_EQ(monitor.WatchEntryCount(), 2);
    // The two list values differ in their kind, so both are loaded, but the lookup goes by name
    // alone and returns the first match. An undo uses the same lookup, so a No for the second item
    // acts on the first item's key.
    EXPECT_EQ(monitor.FindWatchEntry("Dup").kind, "REG_VAL");

    PutValue(store_, kHkeyLocalMachine, "System\\Services\\svc", "ImagePath", "svc.exe");
    prompter_.Script({kAnswerNo});
    monitor.Check();
    // The delete went to the values of the first item's key, where there is
    // no "svc": the subkey stays, kept but not accepted.
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre(StartsWith("Error calling RegDeleteValue. Error #2")));
    EXPECT_TRUE(KeyExists(store_, kHkeyLocalMachine, "System\\Services\\svc"));
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "keep"), "1");
}

// The item's path is empty because nothing follows the root. Reading and asking work as for any
// other key, but both undos, the write back and the delete, are refused with a message and the
// values stay as they were changed.
TEST_F(RegMonitorTest, UndoIsRefusedOnARootAndOnUnknownItems) {
    PutValue(store_, kHkeyCurrentConfig, "", "root", "1");
    Watch("Root;REG_VAL", "HKEY_CURRENT_CONFIG\\");
    auto& monitor = Start();
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), ElementsAre("root=1"));

    PutValue(store_, kHkeyCurrentConfig, "", "root", "2");
    PutValue(store_, kHkeyCurrentConfig, "", "added", "x");
    prompter_.Script({kAnswerNo, kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre("Invalide registry key name", "Invalide registry key name"));
    EXPECT_EQ(ValueOf(store_, kHkeyCurrentConfig, "", "root"), "2");
    EXPECT_EQ(ValueOf(store_, kHkeyCurrentConfig, "", "added"), "x");

    prompter_.Clear();
    monitor.RestoreValue("Nobody", "root", "1");
    // With false as the last argument the delete asks nothing first, so the refusal is the one box
    // it shows. An unknown name is refused like a bare root: the lookup returns an entry with an
    // empty path and kNoRoot.
    EXPECT_FALSE(monitor.DeleteEntry("Nobody", "root", false));
    EXPECT_THAT(prompter_.Messages(),
                ElementsAre("Invalide registry key name", "Invalide registry key name"));
    EXPECT_TRUE(monitor.FindWatchEntry("Nobody").path.empty());
    EXPECT_EQ(monitor.FindWatchEntry("Nobody").root, kNoRoot);
}

TEST_F(RegMonitorTest, ASubkeyEntryNamesOnlyItsOwnSubkey) {
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\a\\b", "ImagePath", "b.exe");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    auto& monitor = Start();
    // The first name is the telling one: "a\b" is a real subkey with an ImagePath, so a delete
    // that took the name as a path would succeed. An empty name would mean the watched key itself.
    // Each name gives two messages, one from the delete and one from the restore.
    for (const char* name : {"a\\b", "..", ".", ""}) {
        prompter_.Clear();
        EXPECT_FALSE(monitor.DeleteEntry("Services", name, false)) << name;
        monitor.RestoreValue("Services", name, "x");
        EXPECT_THAT(prompter_.Messages(),
                    ElementsAre("Invalide registry key name", "Invalide registry key name"));
    }
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, "System\\Services\\a\\b", "ImagePath"), "b.exe");
}

// The three changes need three different undos: writing a value, deleting a value and deleting a
// subkey. Each must report its own failed call, and none may bring the same question back at every
// check.
TEST_F(RegMonitorTest, ARefusedWriteIsToldOnceAndAskedAgainOnlyAfterAnotherChange) {
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "edit.exe");
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\a", "ImagePath", "a.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    auto& monitor = Start();
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "evil.exe");
    PutValue(store_, kHkeyLocalMachine, kRun, "Added", "added.exe");
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\z", "ImagePath", "z.exe");
    // Writes are blocked after the values are planted, because PutValue goes through the same
    // store and would be refused as well.
    store_.FailWrites(kErrorAccessDenied);
    prompter_.Script({kAnswerNo, kAnswerNo, kAnswerNo});
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 3u);
    const auto refused = HasSubstr("access denied");
    EXPECT_THAT(
        prompter_.Messages(),
        ElementsAre(AllOf(StartsWith("Error calling RegSetValueEx(...). Error #5"), refused),
                    AllOf(StartsWith("Error calling RegDeleteValue. Error #5"), refused),
                    AllOf(StartsWith("Error calling RegDeleteKey. Error #5"), refused)));
    // After a failed undo the page is told "kept", which is neither "set" nor "add": the entry is
    // in force although the user said No. The monitor remembers this state, so the check below
    // stays quiet until the data changes again.
    EXPECT_THAT(view_.calls, ElementsAre("kept Run/Edit=evil.exe", "kept Run/Added=added.exe",
                                         "kept Services/z=z.exe"));
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    // Changed once more, it is a new change and asked about.
    store_.FailWrites(kErrorSuccess);
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "worse.exe");
    store_.FailWrites(kErrorAccessDenied);
    prompter_.Script({kAnswerNo});
    monitor.Check();
    EXPECT_THAT(prompter_.Questions(), ElementsAre(HasSubstr("worse.exe")));
    store_.FailWrites(kErrorSuccess);
    PutValue(store_, kHkeyLocalMachine, kRun, "Edit", "evil.exe");
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "Added"), "added.exe");
    EXPECT_TRUE(KeyExists(store_, kHkeyLocalMachine, "System\\Services\\z"));
    EXPECT_EQ(store_.OpenHandleCount(), 0u);
}

// While the switch is off a check returns before it reads, so Current() still shows the values
// from the start. The snapshot is not moved forward either, and that is why both the change to "a"
// and the new "b" are still found later.
TEST_F(RegMonitorTest, TheSwitchOffStopsEveryReadingAndQuestion) {
    PutValue(store_, kHkeyLocalMachine, kRun, "a", "1");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    RegistryMonitorEnabled = false;
    PutValue(store_, kHkeyLocalMachine, kRun, "a", "2");
    PutValue(store_, kHkeyLocalMachine, kRun, "b", "1");
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_THAT(Entries(monitor.Current()[0]), ElementsAre("a=1"));
    // Switched on again, the first check asks about what arose meanwhile.
    RegistryMonitorEnabled = true;
    prompter_.SetFallback(kAnswerYes);
    monitor.Check();
    EXPECT_EQ(prompter_.Questions().size(), 2u);
}

TEST_F(RegMonitorTest, ATickDuringAQuestionDoesNothing) {
    MakeKey(store_, kHkeyLocalMachine, kRun);
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    auto& monitor = Start();
    PutValue(store_, kHkeyLocalMachine, kRun, "a", "1");
    bool busy = false;
    // The callback runs while the question is open, as a timer tick would. Without the guard
    // against re-entry the inner check would find the same unanswered change and ask a second
    // time. The flag is copied here because it is false again once the outer check returns.
    prompter_.WhileOpen([&] {
        busy = monitor.CheckInProgress();
        monitor.Check();
    });
    prompter_.Script({kAnswerYes});
    monitor.Check();
    EXPECT_TRUE(busy);
    EXPECT_FALSE(monitor.CheckInProgress());
    EXPECT_EQ(prompter_.Questions().size(), 1u);
    EXPECT_THAT(view_.calls, ElementsAre("add Run/a=1"));
}

// Deleting from the page differs from an undo in two ways: it asks first, and after a Yes it takes
// the state of all items as accepted. Without that the next check could ask about things the page
// already shows.
TEST_F(RegMonitorTest, AnInteractiveDeleteAsksAndTakesPendingChangesIn) {
    PutValue(store_, kHkeyLocalMachine, kRun, "a", "1");
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\s", "ImagePath", "s.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    auto& monitor = Start();

    prompter_.Script({kAnswerNo});
    EXPECT_FALSE(monitor.DeleteEntry("Run", "a", true));
    EXPECT_THAT(prompter_.Questions(), ElementsAre("Delete this value?"));
    EXPECT_EQ(prompter_.Boxes()[0].icon, PromptIcon::Question);
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "a"), "1");

    // A change pending in the other item enters the snapshot unasked.
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\s", "ImagePath", "evil.exe");
    PutValue(store_, kHkeyLocalMachine, "System\\Services\\t", "ImagePath", "t.exe");
    prompter_.Clear();
    prompter_.Script({kAnswerYes});
    EXPECT_TRUE(monitor.DeleteEntry("Run", "a", true));
    EXPECT_EQ(ValueOf(store_, kHkeyLocalMachine, kRun, "a"), "<error 2>");
    EXPECT_THAT(Entries(monitor.Snapshot()[0]), IsEmpty());
    // The second item was not the one deleted from, yet its changed "s" and new "t" are now in the
    // snapshot. The check that follows therefore finds no difference and asks nothing.
    EXPECT_THAT(Entries(monitor.Snapshot()[1]), ElementsAre("s=evil.exe", "t=t.exe"));
    prompter_.Clear();
    monitor.Check();
    EXPECT_THAT(prompter_.Boxes(), IsEmpty());
    EXPECT_THAT(view_.calls, IsEmpty());

    // Subkey entries are deleted as subkeys.
    prompter_.Script({kAnswerYes});
    // For a REG_KEY item the entry name is a subkey, so the delete removes the subkey with its
    // values and not just the ImagePath.
    EXPECT_TRUE(monitor.DeleteEntry("Services", "t", true));
    EXPECT_FALSE(KeyExists(store_, kHkeyLocalMachine, "System\\Services\\t"));
    EXPECT_EQ(store_.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vellox::testing
