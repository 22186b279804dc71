// The start-up guard's once-a-second check over the full default watch list
// on a home with 300 entries in 20 watched files and the start-up folders:
// the processor time of one check is what the guard costs per second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileKeyStore.h"
#include "platform/Prompter.h"
#include "regmon/PackageChanges.h"
#include "regmon/RegMonitor.h"

namespace vellox {
namespace {

namespace fs = std::filesystem;

// Stands in for the user: it answers yes to whatever it is asked and counts the calls. The count
// ends up in the "questions" counter, so a run in which the guard stopped to ask can be told from
// one that only compared.
class NoQuestions : public Prompter {
  public:
    int Show(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        ++shown;
        return kAnswerYes;
    }
    int shown = 0;
};

// Creates the missing parent folders first, because an ofstream does not make them. The temporary
// stream closes at the end of the statement, so the text is in the file before the next step runs.
void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// 150 autostart entries, 50 user units with 50 enabling links, and 50
// active lines spread over 20 start files (shell, X session, ssh,
// environment.d), comments between them.
void MakeHome(const fs::path& root) {
    const fs::path home = root / "home";
    const fs::path config = home / ".config";
    for (int i = 0; i < 150; ++i) {
        Put(config / "autostart" / ("app" + std::to_string(i) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) +
                "\nComment=Starts with the session\nExec=/usr/bin/app" + std::to_string(i) +
                " --tray\nIcon=app\nX-GNOME-Autostart-enabled=true\n");
    }
    const fs::path units = config / "systemd" / "user";
    for (int i = 0; i < 50; ++i) {
        const std::string unit = "svc" + std::to_string(i) + ".service";
        Put(units / unit, "[Unit]\nDescription=Service " + std::to_string(i) +
                              "\n\n[Service]\nExecStart=/usr/bin/svc" + std::to_string(i) +
                              "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n");
        fs::create_directories(units / "default.target.wants");
        // create_symlink throws if the link already exists, so the tree has to be built in an
        // empty root.
        fs::create_symlink(units / unit, units / "default.target.wants" / unit);
    }
    const char* files[] = {".bashrc",
                           ".bash_profile",
                           ".bash_login",
                           ".profile",
                           ".zshrc",
                           ".zprofile",
                           ".zshenv",
                           ".xsessionrc",
                           ".xprofile",
                           ".xinitrc",
                           ".ssh/authorized_keys",
                           ".ssh/rc"};
    // Runs on through both loops below, so no two variables share a name: VAR0 to VAR35 in the
    // start files, VAR36 to VAR49 in environment.d.
    int line = 0;
    for (const char* file : files) {
        std::string text = "# " + std::string(file) + "\n\n";
        for (int k = 0; k < 3; ++k)
            text += "export VAR" + std::to_string(line++) + "=value\n# note\n";
        Put(home / file, text);
    }
    for (int i = 0; i < 8; ++i) {
        std::string text = "# session variables\n";
        // Six files with two lines and two with one make 14; with the 12 × 3 = 36 above, that
        // gives the 50 active lines, and 12 + 8 files give the 20.
        for (int k = 0; k < (i < 6 ? 2 : 1); ++k) text += "VAR" + std::to_string(line++) + "=x\n";
        Put(config / "environment.d" / (std::to_string(10 + i) + "-vars.conf"), text);
    }
    fs::create_directories(root / "system" / "etc");
    fs::create_directories(home / ".wine" / "drive_c" / "windows");
}

// A guard with the default list over a machine in a temporary folder (home,
// /, /etc), made after `plant` has put its files in the home.
struct BenchGuard {
    BenchGuard(const std::string& name, const std::function<void(const fs::path& home)>& plant)
        : root(fs::temp_directory_path() /
               ("vellox-bench-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "home" / ".config");
        fs::create_directories(root / "system" / "etc");
        plant(root / "home");
        // The machine's package manager neither holds the checks up nor is read.
        SetPackageDatabaseRoot("");
        FileKeyStoreRoots roots;
        roots.home = (root / "home").string();
        roots.config = (root / "home" / ".config").string();
        roots.localMachine = (root / "system").string();
        roots.currentConfig = (root / "system" / "etc").string();
        store = std::make_unique<FileKeyStore>(roots);
        monitor = std::make_unique<CRegMonitor>(
            *store, prompter, (root / "home" / ".wine" / "drive_c" / "windows").string());
        monitor->ReadInitialState();
    }
    ~BenchGuard() { fs::remove_all(root); }

    fs::path root;
    NoQuestions prompter;
    std::unique_ptr<FileKeyStore> store;
    std::unique_ptr<CRegMonitor> monitor;
};

// Checks until the state ends.
void CheckGuardOn(benchmark::State& state, const std::string& name,
                  const std::function<void(const fs::path& home)>& plant) {
    BenchGuard guard(name, plant);
    std::size_t entries = 0;
    for (const CWatchState& item : guard.monitor->Snapshot()) entries += item.count;
    for (auto _ : state) guard.monitor->Check();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["questions"] = guard.prompter.shown;
}

void BM_GuardCheckDefaultList(benchmark::State& state) {
    CheckGuardOn(state, "guard", [](const fs::path& home) { MakeHome(home.parent_path()); });
}
BENCHMARK(BM_GuardCheckDefaultList)->Unit(benchmark::kMillisecond);

// An unchanged check with a ~/.bashrc of 140,000 short lines (about 1 MB).
void BM_GuardCheckLongStartFile(benchmark::State& state) {
    CheckGuardOn(state, "long", [](const fs::path& home) {
        std::string text;
        for (int i = 0; i < 140000; ++i) text += "a" + std::to_string(i % 1000) + "\n";
        Put(home / ".bashrc", text);
    });
}
BENCHMARK(BM_GuardCheckLongStartFile)->Unit(benchmark::kMillisecond);

// An unchanged check with 10,000 entries in the autostart folder.
void BM_GuardCheckLargeFolder(benchmark::State& state) {
    CheckGuardOn(state, "folder", [](const fs::path& home) {
        for (int i = 0; i < 10000; ++i)
            Put(home / ".config" / "autostart" / ("app" + std::to_string(i) + ".desktop"),
                "[Desktop Entry]\nExec=/usr/bin/app" + std::to_string(i) + "\n");
    });
}
BENCHMARK(BM_GuardCheckLargeFolder)->Unit(benchmark::kMillisecond);

// An unchanged check with a 100 MiB start file, summed as it is read.
void BM_GuardCheckHugeStartFile(benchmark::State& state) {
    CheckGuardOn(state, "huge", [](const fs::path& home) {
        std::ofstream out(home / ".bashrc", std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) out << block;
    });
}
BENCHMARK(BM_GuardCheckHugeStartFile)->Unit(benchmark::kMillisecond);

// From a write to a watched start file to its question: the change event
// wakes the guard, which checks at once (the timed check would take up to a
// second).
void BM_GuardTimeToQuestion(benchmark::State& state) {
    BenchGuard guard("event", [](const fs::path& home) { Put(home / ".bashrc", "a\n"); });
    CRegMonitor& monitor = *guard.monitor;
    int line = 0;
    for (auto _ : state) {
        std::ofstream(guard.root / "home" / ".bashrc", std::ios::app) << "b" << line++ << "\n";
        pollfd wait{monitor.ChangeEventFd(), POLLIN, 0};
        if (::poll(&wait, 1, 2000) != 1 || !monitor.TakeChangeEvents()) {
            state.SkipWithError("no change event");
            break;
        }
        monitor.Check();
    }
    state.counters["questions"] = guard.prompter.shown;
}
BENCHMARK(BM_GuardTimeToQuestion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellox
