// The process list over fake /proc trees and the real one, and termination.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "fakes/viewers_fakes.h"
#include "fakes/zone_guard.h"
#include "viewers/ProcessEnum.h"
#include "viewers/ProcessList.h"
#include "viewers/ViewerMessages.h"

// Fake processes are written with designated initializers naming only the
// fields a case cares about; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vellox {
namespace {

using viewer_test::FakeProcess;
using viewer_test::RecordingPrompter;

const std::string kDpkg = std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/viewers/dpkg";
constexpr std::int64_t kBootTime = 1700000000;  // Tue Nov 14 2023 22:13:20 UTC
// The zone of the hand-written creation times: three hours ahead of UTC, so
// that the boot moment already falls on the next day there.
constexpr char kListZone[] = "XST-3";

std::uint64_t Hz() { return static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)); }

std::string OwnExe() {
    char buffer[PATH_MAX];
    ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

const ProcessEntry* FindPid(const std::vector<ProcessEntry>& entries, std::uint32_t pid) {
    for (const ProcessEntry& e : entries) {
        if (e.pid == pid) return &e;
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> Details(const ProcessEntry& e) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const ProcessDetail& d : e.details) rows.emplace_back(d.label, d.value);
    return rows;
}

std::vector<std::uint32_t> Pids(const std::vector<ProcessEntry>& entries) {
    std::vector<std::uint32_t> pids;
    for (const ProcessEntry& e : entries) pids.push_back(e.pid);
    return pids;
}

// A minimal 64-bit little-endian ELF image with one note segment.
std::string ElfWithNote(std::uint32_t os, std::uint32_t major, std::uint32_t minor,
                        const char* owner = "GNU") {
    std::string image(64 + 56, '\0');
    image.replace(0, 4,
                  "\x7f"
                  "ELF");
    image[4] = 2;  // 64-bit
    image[5] = 1;  // little-endian
    auto put = [&image](std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            image[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    put(32, 64, 8);  // program headers right after the header
    put(54, 56, 2);
    put(56, 1, 2);
    std::string note(12 + 4 + 16, '\0');
    const std::size_t noteAt = image.size();
    put(64, 4, 4);           // PT_NOTE
    put(64 + 8, noteAt, 8);  // offset
    put(64 + 32, note.size(), 8);
    put(64 + 48, 4, 8);  // alignment
    image += note;
    put(noteAt, 4, 4);
    put(noteAt + 4, 16, 4);
    put(noteAt + 8, 1, 4);  // NT_GNU_ABI_TAG
    image.replace(noteAt + 12, 4, std::string(owner, 3) + '\0');
    put(noteAt + 16, os, 4);
    put(noteAt + 20, major, 4);
    put(noteAt + 24, minor, 4);
    return image;
}

constexpr unsigned kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
constexpr unsigned kOtherUser = 4242;

// What the list shows as the other user's name.
std::string OtherUserName() {
    const passwd* entry = getpwuid(kOtherUser);
    return entry != nullptr ? entry->pw_name : std::to_string(kOtherUser);
}

// A fake tree: the kernel's thread starter, a kernel worker, processes of the
// viewer (1000) and of another user, one with a broken stat, one that ended
// while it was read, one whose program file is a real ELF file, two
// set-user-ID ones the viewer started, and a zombie.
class FakeTree : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& root = dir_.Path();
        viewer_test::WriteFakeBootTime(root, kBootTime);
        FakeProcess kthreadd{
            .pid = 2, .uid = 0, .comm = "kthreadd", .starttime = 0, .flags = kKernelThreadFlag};
        FakeProcess worker{.pid = 17, .uid = 0, .comm = "kworker/0:1", .flags = kKernelThreadFlag};
        FakeProcess mine{.pid = 100,
                         .comm = "fakeone",
                         .exe = "/usr/bin/fakeone",
                         .utime = 250,
                         .stime = 120,
                         .starttime = 12 * Hz() + Hz() / 2,  // 12.5 s after boot
                         .nice = 5};
        FakeProcess theirs{.pid = 200,
                           .uid = kOtherUser,
                           .comm = "other",
                           .exe = "/usr/bin/other",
                           .cmdline = std::string("/usr/bin/other\0--listen\0"
                                                  "4444\0",
                                                  29)};
        // Another user's: the reason is that it ended, not the rights.
        FakeProcess zombie{.pid = 800, .uid = kOtherUser, .comm = "defunct", .state = 'Z'};
        FakeProcess broken{
            .pid = 300, .comm = "broken", .exe = "/usr/bin/broken", .statOverride = "300 (broken"};
        FakeProcess gone{.pid = 400, .comm = "gone", .exe = "/usr/bin/gone", .writeStatus = false};
        // A program file with the GNU ABI note of a 3.2 kernel, whatever
        // the toolchain that built this test puts in its own programs.
        const std::string program = (root / "elf-program").string();
        std::ofstream(program, std::ios::binary) << ElfWithNote(0, 3, 2);
        FakeProcess elf{.pid = 500, .comm = "elf", .exe = program, .utime = 3, .policy = 1};
        for (const FakeProcess& p : {kthreadd, worker, mine, theirs, broken, gone, elf, zombie}) {
            viewer_test::WriteFakeProcess(root, p);
        }
        viewer_test::WriteFile(root / "notapid" / "stat", "x");
        // Set-user-ID programs the viewer started: the real user is the
        // viewer's, the effective or the saved one root.
        for (const auto& [pid, uids] : {std::pair<std::uint32_t, const char*>{600, "1000\t0\t0\t0"},
                                        {700, "1000\t1000\t0\t1000"}}) {
            viewer_test::WriteFakeProcess(root, {.pid = pid, .comm = "su", .exe = "/usr/bin/su"});
            viewer_test::WriteFile(
                root / std::to_string(pid) / "status",
                std::string("Name:\tsu\nUid:\t") + uids + "\nGid:\t100\t100\t100\t100\n");
        }
    }
    std::string Root() const { return dir_.Path().string(); }
    viewer_test::TempDir dir_;
};

// Every process whose entry can be read is listed, whoever looks: kernel
// threads but kthreadd and a process without a status are left out.
TEST_F(FakeTree, EveryReadableProcessIsListedForEveryViewer) {
    const std::vector<std::uint32_t> listed = {2, 100, 200, 300, 500, 600, 700, 800};
    std::vector<ProcessEntry> entries;
    for (uid_t viewer : {1000u, 0u}) {
        ProcFs procFs(Root(), viewer);
        ASSERT_TRUE(CollectProcesses({&procFs, nullptr, ""}, &entries));
        EXPECT_EQ(Pids(entries), listed) << viewer;
    }
}

// Another user's process: its user, command line and the values of its stat
// line; its program file (and what comes from it) is "—" with the reason.
TEST_F(FakeTree, WhatNeedsTheOwnersRightsIsADashWithAReason) {
    ProcFs procFs(Root(), 1000);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, nullptr, ""}, &entries));
    const ProcessEntry* theirs = FindPid(entries, 200);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->name, "other");
    EXPECT_EQ(theirs->user, OtherUserName());
    EXPECT_EQ(theirs->commandLine, "/usr/bin/other --listen 4444");
    EXPECT_TRUE(theirs->fullPath.empty());
    const std::string pathTip = "Only " + OtherUserName() +
                                " (its user) or root may see this process's program file and open "
                                "files, so Vellox cannot show where it runs from or check that "
                                "place.";
    EXPECT_EQ(theirs->pathTip, pathTip);
    ASSERT_GE(theirs->details.size(), 4u);
    EXPECT_EQ(theirs->details[1].label, "Full Path");
    EXPECT_EQ(theirs->details[1].value, "\xe2\x80\x94");
    EXPECT_EQ(theirs->details[1].tip, pathTip);
    EXPECT_EQ(theirs->details[2].label, "Priority Class");
    EXPECT_EQ(theirs->details[3].label, "Version");
    EXPECT_EQ(theirs->details[3].value, "\xe2\x80\x94");
    EXPECT_EQ(theirs->details[3].tip, "Read from the program file, which only " + OtherUserName() +
                                          " (its user) or root may see.");
    // Root reads the program file.
    ProcFs asRoot(Root(), 0);
    ASSERT_TRUE(CollectProcesses({&asRoot, nullptr, ""}, &entries));
    EXPECT_EQ(FindPid(entries, 200)->fullPath, "/usr/bin/other");
    EXPECT_TRUE(FindPid(entries, 200)->pathTip.empty());

    // A zombie has no program file whoever looks, and says why.
    for (uid_t viewer : {1000u, 0u}) {
        ProcFs asViewer(Root(), viewer);
        ASSERT_TRUE(CollectProcesses({&asViewer, nullptr, ""}, &entries));
        const ProcessEntry* zombie = FindPid(entries, 800);
        ASSERT_NE(zombie, nullptr);
        EXPECT_EQ(zombie->name, "defunct");
        EXPECT_EQ(zombie->details[1].value, "\xe2\x80\x94");
        EXPECT_EQ(zombie->details[1].tip,
                  "The process has ended and waits for its parent to collect its exit status (a "
                  "zombie); it has no program file any more.");
        for (const ProcessDetail& detail : zombie->details) EXPECT_NE(detail.label, "Version");
    }
}

TEST_F(FakeTree, DetailRowsInOrderWithTheirFormats) {
    testing::ZoneGuard zone(kListZone);
    tzset();
    ProcFs procFs(Root(), 1000);
    PackageVersionInfo versions(kDpkg);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, &versions, ""}, &entries));
    const long hz = sysconf(_SC_CLK_TCK);

    const ProcessEntry* mine = FindPid(entries, 100);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->name, "fakeone");
    EXPECT_EQ(mine->fullPath, "/usr/bin/fakeone");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Process ID", "100"},
        {"Full Path", "/usr/bin/fakeone"},
        {"Priority Class", "Unknown (16384), nice 5"},
        {"Creation Time", "11/15/23 01:13:32"},
        {"Kernel Time", std::to_string(120 * 1000 / hz) + " ms"},
        {"User Time", std::to_string(250 * 1000 / hz) + " ms"},
    };
    EXPECT_EQ(Details(*mine), expected);
    EXPECT_TRUE(mine->details[1].pathEllipsis);
    EXPECT_FALSE(mine->details[0].pathEllipsis);
    ASSERT_TRUE(mine->hasVersionInfo);
    EXPECT_EQ(mine->version.productName, "fakeone");
    EXPECT_EQ(mine->version.productVersion, "1.2-3");

    // The kernel's thread starter under its own name, standing for the
    // kernel threads; the values of its stat line are there whoever looks,
    // zero processor times leave their rows out.
    for (uid_t viewer : {1000u, 0u}) {
        ProcFs asViewer(Root(), viewer);
        ASSERT_TRUE(CollectProcesses({&asViewer, &versions, ""}, &entries));
        const ProcessEntry* kthreadd = FindPid(entries, 2);
        ASSERT_NE(kthreadd, nullptr);
        EXPECT_EQ(kthreadd->name, "kthreadd");
        EXPECT_FALSE(kthreadd->hasVersionInfo);
        EXPECT_TRUE(kthreadd->kernelThread);
        EXPECT_EQ(Details(*kthreadd), (std::vector<std::pair<std::string, std::string>>{
                                          {"Process ID", "2"},
                                          {"Full Path", "\xe2\x80\x94"},
                                          {"Priority Class", "NORMAL_PRIORITY_CLASS (32), nice 0"},
                                          {"Creation Time", "11/15/23 01:13:20"}}));
        EXPECT_EQ(kthreadd->details[1].tip, viewer_text::kKernelThreadTip);
    }
    ASSERT_TRUE(CollectProcesses({&procFs, &versions, ""}, &entries));

    // A stat that can't be parsed leaves only the rows that don't need it.
    const ProcessEntry* broken = FindPid(entries, 300);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(Details(*broken), (std::vector<std::pair<std::string, std::string>>{
                                    {"Process ID", "300"}, {"Full Path", "/usr/bin/broken"}}));
    EXPECT_FALSE(broken->hasVersionInfo);

    // A program file gives the expected kernel version from its ABI note.
    const ProcessEntry* elf = FindPid(entries, 500);
    ASSERT_NE(elf, nullptr);
    auto details = Details(*elf);
    ASSERT_GE(details.size(), 4u);
    EXPECT_EQ(details[2], (std::pair<std::string, std::string>{
                              "Priority Class",
                              "REALTIME_PRIORITY_CLASS (256), real-time scheduling (SCHED_FIFO)"}));
    EXPECT_EQ(details[3].first, "Version");
    EXPECT_EQ(details[3].second, "3.2 (the oldest Linux kernel its program runs on)");
    // The fixture's program lies in the temporary folder, which anyone may write in.
    ASSERT_GE(details.size(), 6u);
    EXPECT_EQ(details[details.size() - 2].first, "User Time");
    EXPECT_EQ(details.back().first, "Warning");
}

TEST_F(FakeTree, EnumeratorCursor) {
    ProcFs procFs(Root(), 0);
    CProcessEnum processes(procFs);
    EXPECT_EQ(processes.CurrentId(), static_cast<std::uint32_t>(getpid()));
    EXPECT_FALSE(processes.Next());
    ASSERT_TRUE(processes.EnumAll());
    std::vector<std::uint32_t> seen = {processes.CurrentId()};
    while (processes.Next()) seen.push_back(processes.CurrentId());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 17, 100, 200, 300, 400, 500, 600, 700, 800}));
    EXPECT_FALSE(processes.Next());

    ProcFs missing(Root() + "/missing", 0);
    CProcessEnum none(missing);
    EXPECT_FALSE(none.EnumAll());
    EXPECT_TRUE(none.ProcessIds().empty());
    EXPECT_FALSE(none.Next());
    std::vector<ProcessEntry> entries = {ProcessEntry{}};
    EXPECT_FALSE(CollectProcesses({&missing, nullptr, ""}, &entries));
    EXPECT_EQ(entries.size(), 1u);  // the page keeps what it had
}

TEST(ProcessList, PriorityClassesFromScheduling) {
    struct Case {
        unsigned policy;
        long nice;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "NORMAL_PRIORITY_CLASS (32), nice 0"},
        {3, 0, "NORMAL_PRIORITY_CLASS (32), nice 0"},  // batch
        {0, 1, "Unknown (16384), nice 1"},
        {0, 9, "Unknown (16384), nice 9"},
        {0, 10, "IDLE_PRIORITY_CLASS (64), nice 10"},
        {0, 19, "IDLE_PRIORITY_CLASS (64), nice 19"},
        {5, -20,
         "IDLE_PRIORITY_CLASS (64), runs only when nothing else wants the processor (SCHED_IDLE)"},
        {0, -1, "Unknown (32768), nice -1"},
        {0, -10, "HIGH_PRIORITY_CLASS (128), nice -10"},
        {1, 0, "REALTIME_PRIORITY_CLASS (256), real-time scheduling (SCHED_FIFO)"},
        {2, 19, "REALTIME_PRIORITY_CLASS (256), real-time scheduling (SCHED_RR)"},
        {6, 0, "REALTIME_PRIORITY_CLASS (256), real-time scheduling (SCHED_DEADLINE)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PriorityText(c.policy, c.nice), c.text) << c.policy << "/" << c.nice;
    }
}

// Outside text stays on one line: nothing a process names itself can
// stretch its row.
TEST(ProcessList, OutsideTextStaysOnOneLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"sleep 30", "sleep 30"},
        {"python3 -c import os\nos.system(x)", "python3 -c import os\\nos.system(x)"},
        {"a\tb", "a\\tb"},
        {"C:\\x\\n", "C:\\\\x\\\\n"},  // a backslash before an n is not a line break
        {"bell\a esc\x1b del\x7f", "bell? esc? del?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(OneLine(text), line) << text;

    // A name with a line break, as a process may give itself.
    viewer_test::TempDir dir;
    viewer_test::WriteFakeProcess(dir.Path(), {.pid = 10, .uid = 0, .comm = "two\nlines"});
    ProcFs procFs(dir.Path().string(), 1000);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, nullptr, ""}, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "two\\nlines");
}

TEST(ProcessList, PathPrefixesOfTheOtherSystem) {
    viewer_test::TempDir dir;
    viewer_test::WriteFakeProcess(dir.Path(), {.pid = 10, .exe = "\\??\\C:\\Tools\\app.exe"});
    viewer_test::WriteFakeProcess(dir.Path(),
                                  {.pid = 11, .exe = "\\SystemRoot\\System32\\smss.exe"});
    ProcFs procFs(dir.Path().string(), 0);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, nullptr, "/home/u/.wine/drive_c/windows"}, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].fullPath, "C:\\Tools\\app.exe");
    EXPECT_EQ(entries[0].name, "app.exe");
    EXPECT_EQ(entries[1].fullPath, "/home/u/.wine/drive_c/windows\\System32\\smss.exe");
    EXPECT_EQ(entries[1].name, "smss.exe");
    ASSERT_TRUE(CollectProcesses({&procFs, nullptr, ""}, &entries));
    EXPECT_EQ(entries[1].fullPath, "\\SystemRoot\\System32\\smss.exe");
}

TEST(ProcessList, LongProcessorTimesDoNotWrap) {
    viewer_test::TempDir dir;
    viewer_test::WriteFakeBootTime(dir.Path(), kBootTime);
    const long hz = sysconf(_SC_CLK_TCK);
    // 2^31 ms and more of user time.
    const std::uint64_t ticks = 2147484ull * static_cast<std::uint64_t>(hz);
    viewer_test::WriteFakeProcess(dir.Path(), {.pid = 10, .exe = "/usr/bin/busy", .utime = ticks});
    ProcFs procFs(dir.Path().string(), 0);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, nullptr, ""}, &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Details(entries[0]).back(),
              (std::pair<std::string, std::string>{"User Time", "2147484000 ms"}));
}

// The system calls of a termination, recorded instead of made: processes
// "exist" when listed, and a stat comes from the real /proc unless one is
// given. So no test can signal init or a kernel thread, whatever the code does.
class RecordingSignals : public ProcessSignals {
  public:
    long OpenHandle(pid_t pid) override {
        opened.push_back(pid);
        if (noPidfd) {
            errno = ENOSYS;
            return -1;
        }
        return Exists(pid) ? 1000 + pid : -1;
    }
    int SendKill(long handle) override {
        killed.push_back(static_cast<pid_t>(handle - 1000));
        return 0;
    }
    void CloseHandle(long) override {}
    int Probe(pid_t pid) override { return Exists(pid) ? 0 : -1; }
    int KillById(pid_t pid) override {
        killed.push_back(pid);
        return 0;
    }
    std::optional<ProcStat> Stat(std::uint32_t pid) override {
        auto given = stats.find(pid);
        if (given != stats.end()) return given->second;
        return ProcFs().ReadStat(pid);
    }

    std::set<pid_t> existing;
    std::map<std::uint32_t, ProcStat> stats;
    bool noPidfd = false;  // a kernel before pidfd_open
    std::vector<pid_t> opened;
    std::vector<pid_t> killed;

  private:
    bool Exists(pid_t pid) {
        errno = pid <= 0 ? EINVAL : ESRCH;
        return existing.count(pid) != 0;
    }
};

TEST(ProcessList, InitAndKernelThreadsAreRefusedWithoutASignal) {
    // A kernel thread of the real /proc, when one is visible, and a made-up one.
    std::uint32_t realKernelThread = 0;
    ProcFs procFs;
    std::vector<std::uint32_t> pids;
    ASSERT_TRUE(procFs.ListPids(&pids));
    for (std::uint32_t pid : pids) {
        std::optional<ProcStat> stat = procFs.ReadStat(pid);
        if (stat && (stat->flags & kKernelThreadFlag) != 0) {
            realKernelThread = pid;
            break;
        }
    }
    for (bool noPidfd : {false, true}) {
        SCOPED_TRACE(noPidfd ? "signal by number" : "process handle");
        RecordingSignals signals;
        signals.noPidfd = noPidfd;
        ProcStat worker;
        worker.flags = kKernelThreadFlag;
        signals.stats[77] = worker;
        signals.existing = {1, 77, 555};
        if (realKernelThread != 0) signals.existing.insert(static_cast<pid_t>(realKernelThread));
        std::vector<std::uint32_t> refused = {1, 77};
        if (realKernelThread != 0) refused.push_back(realKernelThread);
        for (std::uint32_t pid : refused) {
            int error = 0;
            EXPECT_EQ(KillProcessThrough(pid, 0, &error, signals), KillStep::Terminate) << pid;
            EXPECT_EQ(error, EPERM) << pid;
        }
        EXPECT_TRUE(signals.killed.empty());
        // An ordinary process is signalled.
        int error = 0;
        EXPECT_EQ(KillProcessThrough(555, 0, &error, signals), KillStep::None);
        EXPECT_EQ(signals.killed, std::vector<pid_t>{555});
    }
    if (realKernelThread == 0) GTEST_SKIP() << "no kernel thread visible in this /proc";
}

TEST(ProcessList, ProcessIdTextRoundTrip) {
    const std::pair<const char*, bool> cases[] = {
        {"0", true}, {"4294967295", true}, {"4294967296", false}, {"-1", false},
        {"", false}, {"12a", false},       {" 12", false},        {"+12", false},
    };
    for (auto [text, ok] : cases) {
        std::uint32_t pid = 7;
        EXPECT_EQ(ParseProcessId(text, &pid), ok) << text;
        if (ok) {
            EXPECT_EQ(std::to_string(pid), text);
        }
    }
}

// The Part's error line comes first, then a line that says what it means.
TEST(ProcessList, FailedTerminationsShowTwoMessages) {
    struct Case {
        const char* pidText;
        ProcessKiller kill;
        std::string user;
        bool kernelThread;
        std::string first;
    };
    // Only init "exists", and nothing is really sent.
    static RecordingSignals signals;
    signals.existing = {1};
    const ProcessKiller recorded = [](std::uint32_t pid, std::uint64_t startTicks, int* error) {
        return KillProcessThrough(pid, startTicks, error, signals);
    };
    const auto refused = [](int code) {
        return [code](std::uint32_t, std::uint64_t, int* error) {
            *error = code;
            return KillStep::Terminate;
        };
    };
    const std::string ended =
        "\nThe process has already ended (no such process). Refresh the list (F5).";
    const std::string me = getpwuid(geteuid())->pw_name;
    const Case cases[] = {
        // No such process (beyond the kernel's largest ID).
        {"2147483647", recorded, "", false, "OpenProcess() failed, Error #3" + ended},
        // Would be -1 as a signed ID, which means every process: refused.
        {"4294967295", recorded, "", false, "OpenProcess() failed, Error #3" + ended},
        {"0", recorded, "", false, "OpenProcess() failed, Error #3" + ended},
        // The kernel would drop the signal for init: refused, never sent.
        {"1", recorded, "root", false,
         "TerminateProcess() failed, Error #1\nNot permitted: init (PID 1) starts and ends the "
         "system; the kernel ignores signals that would end it."},
        {"55", refused(EPERM), "someone-else", false,
         "TerminateProcess() failed, Error #1\nNot permitted: the process runs as someone-else, "
         "and only someone-else (its user) or root may end it."},
        // The viewer's own, but set-user-ID: its saved user is another.
        {"56", refused(EPERM), me, false,
         "TerminateProcess() failed, Error #1\nNot permitted: the process runs with rights you "
         "lack (a set-user-ID program, for example); only root may end it."},
        {"57", refused(EPERM), "root", true,
         "TerminateProcess() failed, Error #1\nNot permitted: a kernel thread is part of the "
         "kernel, and no signal ends it."},
        {"58", refused(EIO), me, false,
         "TerminateProcess() failed, Error #5\nThe system says: Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pidText);
        RecordingPrompter prompter(kAnswerYes);
        TerminateTarget target{c.pidText, "", 0, c.user, c.kernelThread};
        EXPECT_EQ(TerminateProcessConfirmed(target, prompter, c.kill), TerminateOutcome::Failed);
        const auto shown = prompter.Messages();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].text, viewer_text::kConfirmTerminate);
        EXPECT_EQ(shown[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(shown[0].icon, PromptIcon::Question);
        EXPECT_EQ(shown[1].text, c.first);
        EXPECT_EQ(shown[1].icon, PromptIcon::None);
        EXPECT_EQ(shown[2].text, "Unable to ternminate this process.");
        EXPECT_EQ(shown[2].icon, PromptIcon::Error);
    }
    EXPECT_TRUE(signals.killed.empty());
    // Neither 0 nor the ID that is -1 as pid_t ever reaches the system.
    for (pid_t pid : signals.opened) EXPECT_GT(pid, 0);
}

// A child the test starts shows up with its details and can be ended.
class ChildProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait (bounded) until the child runs the new program.
        for (int i = 0; i < 400; ++i) {
            char buffer[PATH_MAX];
            std::string link = "/proc/" + std::to_string(child_) + "/exe";
            ssize_t size = readlink(link.c_str(), buffer, sizeof buffer);
            if (size > 0 &&
                std::string(buffer, static_cast<std::size_t>(size)).ends_with("/sleep")) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the child did not start /bin/sleep";
    }
    void TearDown() override {
        if (child_ > 0 && !reaped_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    pid_t child_ = -1;
    bool reaped_ = false;
};

// Read the real /proc as an unprivileged user (nobody) while root's child
// runs: it is listed with its user and command line, its program file is
// "—" with the reason, and ending it is refused by the kernel and said so.
TEST_F(ChildProcess, AnUnprivilegedViewerSeesAnotherUsersProcess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the viewer as another user";
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
        close(channel[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        ProcFs procFs;
        std::vector<ProcessEntry> entries;
        if (!CollectProcesses({&procFs, nullptr, ""}, &entries)) _exit(4);
        const ProcessEntry* entry = FindPid(entries, static_cast<std::uint32_t>(child_));
        if (entry == nullptr) _exit(5);
        RecordingPrompter yes(kAnswerYes);
        const TerminateTarget target{std::to_string(entry->pid), entry->name, entry->startTicks,
                                     entry->user, entry->kernelThread};
        const bool refused = TerminateProcessConfirmed(target, yes) == TerminateOutcome::Failed;
        const std::vector<std::string> texts = yes.Texts();
        std::string report = entry->name + "\n" + entry->user + "\n" + entry->commandLine + "\n" +
                             entry->details[1].value + "\n" + entry->pathTip + "\n" +
                             (refused && texts.size() == 3 ? texts[1] : "not refused");
        if (write(channel[1], report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            _exit(6);
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3 rights, 4 enumeration, 5 not listed, 6 pipe";
    EXPECT_EQ(report,
              "sleep\nroot\nsleep 30\n\xe2\x80\x94\nOnly root may see this "
              "process's program file and open files, so Vellox cannot show where it runs from "
              "or check that place.\nTerminateProcess() failed, Error #1\nNot permitted: the "
              "process runs as root, and only root may end it.");
    EXPECT_EQ(waitpid(child_, nullptr, WNOHANG), 0);  // still running
}

TEST_F(ChildProcess, IsListedWithItsDetailsAndTerminated) {
    ProcFs procFs;
    PackageVersionInfo versions;
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(CollectProcesses({&procFs, &versions, ""}, &entries));
    const auto pid = static_cast<std::uint32_t>(child_);
    const ProcessEntry* entry = FindPid(entries, pid);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "sleep");
    EXPECT_TRUE(entry->fullPath.ends_with("/sleep"));
    auto details = Details(*entry);
    ASSERT_GE(details.size(), 5u);
    EXPECT_EQ(details[0], (std::pair<std::string, std::string>{"Process ID", std::to_string(pid)}));
    EXPECT_EQ(details[1].first, "Full Path");
    EXPECT_EQ(details[2].first, "Priority Class");
    EXPECT_EQ(details[3].first, "Version");
    EXPECT_EQ(details[4].first, "Creation Time");
    if (std::FILE* status = std::fopen("/var/lib/dpkg/status", "r")) {
        std::fclose(status);
        EXPECT_TRUE(entry->hasVersionInfo);
        EXPECT_EQ(entry->version.productName, "coreutils");
    }

    // In the first PID namespace PID 2 is the kernel's thread starter, under
    // its own name; it stands for the kernel threads, which are not listed.
    if (std::optional<ProcStat> two = procFs.ReadStat(2); two && two->IsKernelThread()) {
        ASSERT_NE(FindPid(entries, 2), nullptr);
        EXPECT_EQ(FindPid(entries, 2)->name, "kthreadd");
    }
    for (const ProcessEntry& listed : entries) {
        EXPECT_TRUE(!listed.kernelThread || listed.pid == 2) << listed.pid << " " << listed.name;
    }

    // The program's own process is listed with its own program file.
    const ProcessEntry* self = FindPid(entries, static_cast<std::uint32_t>(getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->fullPath, OwnExe());

    // The columns beside the name: its user, its command line, some memory.
    EXPECT_EQ(entry->user, getpwuid(getuid())->pw_name);
    EXPECT_EQ(entry->commandLine, "sleep 30");
    EXPECT_TRUE(entry->hasResident);
    EXPECT_GT(entry->residentBytes, 0u);
    EXPECT_GE(entry->cpuPercent, 0.0);
    EXPECT_NE(entry->startTicks, 0u);
    EXPECT_TRUE(entry->warning.empty());

    // No: nothing happens. The question names the process and its ID.
    const TerminateTarget target{details[0].second, entry->name, entry->startTicks};
    RecordingPrompter no(kAnswerNo);
    EXPECT_EQ(TerminateProcessConfirmed(target, no), TerminateOutcome::Declined);
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].text,
              "sleep (PID " + std::to_string(pid) + ")\n\n" + viewer_text::kConfirmTerminate);
    EXPECT_EQ(waitpid(child_, nullptr, WNOHANG), 0);

    // The ID now names a process that started at another time (its ID was
    // reused since the list was read): refused, nothing sent.
    RecordingPrompter stale(kAnswerYes);
    const TerminateTarget reused{target.processIdText, target.name, target.startTicks + 1};
    EXPECT_EQ(TerminateProcessConfirmed(reused, stale), TerminateOutcome::Failed);
    ASSERT_EQ(stale.Messages().size(), 2u);
    EXPECT_EQ(stale.Messages()[1].text,
              "sleep (PID " + std::to_string(pid) +
                  ") is no longer running; its PID now belongs to another process.\nNothing was "
                  "terminated. Refresh the list (F5) and try again.");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waitpid(child_, nullptr, WNOHANG), 0);

    // Yes: ended by SIGKILL, no further message.
    RecordingPrompter yes(kAnswerYes);
    EXPECT_EQ(TerminateProcessConfirmed(target, yes), TerminateOutcome::Terminated);
    EXPECT_EQ(yes.Messages().size(), 1u);
    int status = 0;
    ASSERT_EQ(waitpid(child_, &status, 0), child_);
    reaped_ = true;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(ProcFsParsers, StatLines) {
    std::optional<ProcStat> normal = ParseProcStat(viewer_test::FakeStatLine({.pid = 9,
                                                                              .comm = "a) b (c",
                                                                              .utime = 7,
                                                                              .stime = 8,
                                                                              .starttime = 99,
                                                                              .nice = -3,
                                                                              .policy = 2}));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->comm, "a) b (c");
    EXPECT_EQ(normal->userTicks, 7u);
    EXPECT_EQ(normal->kernelTicks, 8u);
    EXPECT_EQ(normal->nice, -3);
    EXPECT_EQ(normal->startTicks, 99u);
    EXPECT_EQ(normal->policy, 2u);
    // An old kernel without the policy field still gives the rest.
    EXPECT_TRUE(ParseProcStat("1 (init) S 0 1 1 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0 77 100 10"));
    const char* bad[] = {"", "1 init S", "1 (init) S 0 1",
                         "1 (init) S 0 1 1 0 -1 0 0 0 0 0 x 6 0 0 20 0 1 0 77 100",
                         "1 (init) SS 0 1 1 0 -1 0 0 0 0 0 5 6 0 0 20 0 1 0 77 100 10"};
    for (const char* line : bad) EXPECT_FALSE(ParseProcStat(line)) << line;

    EXPECT_EQ(ParseStatusUids("Name:\tx\nUid:\t1\t2\t3\t4\n")->at(2), 3u);
    EXPECT_FALSE(ParseStatusUids("Name:\tx\nUid:\t1\t2\n"));
    EXPECT_FALSE(ParseStatusUids("Name:\tx\n"));
    EXPECT_EQ(ParseBootTime("cpu 1\nbtime 42\n"), 42);
    EXPECT_FALSE(ParseBootTime("cpu 1\nbtime x\n"));
}

TEST(ProcFsParsers, ElfAbiNote) {
    EXPECT_EQ(ElfAbiVersion(ElfWithNote(0, 3, 2)), 0x00030002u);
    EXPECT_EQ(ElfAbiVersion(ElfWithNote(0, 2, 6)), 0x00020006u);
    EXPECT_EQ(ElfAbiVersion(ElfWithNote(1, 3, 2)), 0u);         // another system's tag
    EXPECT_EQ(ElfAbiVersion(ElfWithNote(0, 3, 2, "XYZ")), 0u);  // another owner
    const std::string whole = ElfWithNote(0, 3, 2);
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{4}, std::size_t{63}, std::size_t{100}, whole.size() - 1}) {
        EXPECT_EQ(ElfAbiVersion(whole.substr(0, cut)), 0u) << cut;
    }
    EXPECT_EQ(ElfAbiVersionOfFile("/proc/self/exe") >> 16, 3u);
    EXPECT_EQ(ElfAbiVersionOfFile("/nonexistent/file"), 0u);
}

}  // namespace
}  // namespace vellox

namespace vellox {
namespace {

// Where a program runs from, and what the list says about it.
TEST(ProcessList, SuspiciousProgramPlaces) {
    const auto writable = [](const std::string& folder) {
        return folder == "/srv/drop" || folder == "/tmp" || folder == "/tmp/open";
    };
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/sleep", ""},
        {"/usr/bin/sleep (deleted)",
         "Its program file was deleted after it started (often malware hiding its traces)"},
        {"/memfd:payload (deleted)",
         "It runs from a memfd, a file that exists only in memory (typical of fileless malware)"},
        {"/tmp/x", "It runs from a folder anyone may write in (/tmp)"},
        // A folder of one's own below a shared one is not itself open to all.
        {"/var/tmp/a/b/x",
         "It runs from below /var/tmp, a folder anyone may write in (/var/tmp/a/b)"},
        {"/tmp/own/x", "It runs from below /tmp, a folder anyone may write in (/tmp/own)"},
        {"/tmp/open/x", "It runs from a folder anyone may write in (/tmp/open)"},
        {"/dev/shm/x", "It runs from a folder anyone may write in (/dev/shm)"},
        {"/tmpfiles/x", ""},  // only the folder itself and below count
        {"/srv/drop/x", "It runs from a folder anyone may write in (/srv/drop)"},
        {"System", ""},
    };
    for (auto [path, reason] : cases) {
        EXPECT_EQ(SuspiciousProgramPlace(path, writable), reason) << path;
    }
}

// A program started from a memfd, as fileless malware runs, is marked with
// the reason among its details.
TEST(ProcessList, AProgramRunFromAMemfdIsMarked) {
    const int image = static_cast<int>(syscall(SYS_memfd_create, "payload", 0));
    ASSERT_GE(image, 0);
    {
        std::FILE* source = std::fopen("/bin/sleep", "rb");
        ASSERT_NE(source, nullptr);
        char buffer[65536];
        std::size_t size = 0;
        while ((size = std::fread(buffer, 1, sizeof buffer, source)) > 0) {
            ASSERT_EQ(write(image, buffer, size), static_cast<ssize_t>(size));
        }
        std::fclose(source);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {name, seconds, nullptr};
        fexecve(image, argv, environ);
        _exit(127);
    }
    close(image);
    std::string target;
    for (int i = 0; i < 400 && target.rfind("/memfd:", 0) != 0; ++i) {
        char link[PATH_MAX];
        const ssize_t size =
            readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), link, sizeof link);
        if (size > 0) target.assign(link, static_cast<std::size_t>(size));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProcFs procFs;
    std::vector<ProcessEntry> entries;
    const bool listed = CollectProcesses({&procFs, nullptr, ""}, &entries);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(listed);
    ASSERT_EQ(target.rfind("/memfd:payload", 0), 0u) << target;
    const ProcessEntry* entry = FindPid(entries, static_cast<std::uint32_t>(child));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->warning, viewer_text::kMemfdProgram);
    EXPECT_EQ(Details(*entry).back(),
              (std::pair<std::string, std::string>{"Warning", viewer_text::kMemfdProgram}));
}

}  // namespace
}  // namespace vellox
