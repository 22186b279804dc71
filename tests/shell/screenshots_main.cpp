// Renders the main window on each page, the Options sheet (at the first
// start and both pages), the About box, the alert, the warning and the mail
// dialog to PNG files: vellox-screenshots OUTPUT_FOLDER [--dark] (run
// offscreen; --dark: the Fusion style with a dark palette). Windows are
// fitted to the screen as in the program.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "GuiFakes.h"
#include "fakes/viewers_fakes.h"
#include "pages/CMainNetstat.h"
#include "pages/CMainNetwork.h"
#include "pages/CMainProcess.h"
#include "platform/AutostartEntry.h"
#include "platform/FileKeyStore.h"
#include "shell/AdapterSource.h"
#include "shell/AttackDialogs.h"
#include "shell/CAboutDlg.h"
#include "shell/CFolderTabCtrl.h"
#include "shell/CMailDlg.h"
#include "shell/CMainSheet.h"
#include "shell/COptionsDlg.h"
#include "shell/CWndListDlg.h"
#include "shell/OptionsRules.h"
#include "shell/Resources.h"
#include "shell/ScreenFit.h"

using namespace vellox;

namespace {

// Returns false only when the picture can't be written, after naming the path on stderr. The
// widget stays shown afterwards, so a later picture of the same window can reuse it.
bool Save(QWidget& widget, const QDir& folder, const QString& name) {
    widget.show();
    // The show only queues work such as layout and the first paint. Running the queue here lets
    // that work settle before the widget is grabbed.
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The tray icon with its alert frames, the status pictures and the toolbar
// strip, side by side at twice their size.
bool SavePictures(const QDir& folder) {
    // The size is worked out from the positions below. The widest row ends at 176 + 10 * 34 + 32 =
    // 548 of 560, and the lower row ends at 80 + 32 = 112 of 120. A further picture needs a larger
    // sheet or it is cut off.
    QPixmap sheet(560, 120);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 8;
    for (int number : {102, 112, 113, 114, 138, 152}) {
        painter.drawPixmap(x, 8, LoadIcon(number).pixmap(32, 32).scaled(64, 64));
        // 64 pixels of icon and a gap of 8, so the six icons start at 8, 80 and so on up to 368.
        x += 72;
    }
    // Back to the left edge for the second row. Its four bitmaps end at 8 + 3 * 40 + 32 = 160,
    // which leaves 16 pixels before the toolbar pictures at 176.
    x = 8;
    for (int number : {23001, 23003, 23004, 23005}) {
        painter.drawPixmap(x, 80, LoadBitmap(number).scaled(32, 32));
        x += 40;
    }
    for (int index = 0; index < 11; ++index) {
        painter.drawPixmap(176 + index * 34, 80, ToolbarPicture(index).scaled(32, 32));
    }
    // Painting has to be finished before the pixmap is read for saving.
    painter.end();
    const QString path = folder.filePath(QStringLiteral("pictures.png"));
    if (!sheet.save(path)) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A made-up process table, so the picture shows no process of the machine
// it was rendered on: a few ordinary programs, one run from /tmp and one
// from a memfd.
viewer_test::FakeProcess Process(std::uint32_t pid, unsigned uid, const char* comm, const char* exe,
                                 std::uint64_t utime, std::uint64_t stime, std::uint64_t start) {
    viewer_test::FakeProcess process;
    process.pid = pid;
    process.uid = uid;
    process.comm = comm;
    process.exe = exe;
    process.utime = utime;
    process.stime = stime;
    process.starttime = start;
    return process;
}

// Builds a small imitation of /proc under `root`, then points the page at it and refreshes. The
// sources must be set before the refresh, or the page would list from whatever source it had.
void ShowSampleProcesses(CMainProcess& page, const std::filesystem::path& root) {
    using viewer_test::FakeProcess;
    viewer_test::WriteFakeBootTime(root, 1766000000);
    // The first number is the seconds since boot. Start times in /proc are clock ticks after boot,
    // so at the usual 100 a second the latest row, 310000, began at 3100 seconds, within these
    // 5000. A new row should keep below the uptime too.
    viewer_test::WriteFile(root / "uptime", "5000.00 9000.00\n");
    // Pairs each process with the two values that go into files of their own below, its command
    // line and its resident pages. The name, the executable and the command line may disagree on
    // purpose, as in the last row, whose command line looks like a kernel thread's.
    const struct {
        FakeProcess process;
        const char* commandLine;
        int residentPages;
    } rows[] = {
        {Process(1, 0, "systemd", "/usr/lib/systemd/systemd", 900, 400, 10), "/sbin/init", 3200},
        {Process(612, 0, "sshd", "/usr/sbin/sshd", 20, 10, 900), "sshd: /usr/sbin/sshd -D", 2100},
        {Process(1304, 65534, "bash", "/usr/bin/bash", 30, 12, 52000), "-bash", 1300},
        {Process(1377, 65534, "python3", "/usr/bin/python3.11", 4100, 300, 61000),
         "python3 -m http.server 8080", 5200},
        {Process(2290, 65534, ".cache-update", "/tmp/.X11-cache/.cache-update", 38000, 2000,
                 300000),
         "/tmp/.X11-cache/.cache-update --pool 203.0.113.9:3333", 9800},
        {Process(2301, 65534, "3", "/memfd:payload (deleted)", 50, 20, 310000), "[kworker/0:2]",
         700},
    };
    for (const auto& row : rows) {
        viewer_test::WriteFakeProcess(root, row.process);
        const std::filesystem::path dir = root / std::to_string(row.process.pid);
        std::string line = row.commandLine;
        // In /proc the arguments in cmdline are separated by NUL bytes, not spaces. Every space
        // becomes a separator here, so a sample argument can't contain one: "-bash" stays one
        // argument, "python3 -m http.server 8080" becomes four.
        for (char& c : line)
            if (c == ' ') c = '\0';
        // The last argument ends with a NUL as well. It is added as a counted string because a
        // plain "\0" literal would be taken as empty and add nothing.
        viewer_test::WriteFile(dir / "cmdline", line + std::string(1, '\0'));
        // The second field of statm is the resident size in pages, not bytes: with pages of 4 KiB,
        // 3200 of them are 12800 KiB.
        viewer_test::WriteFile(dir / "statm",
                               "9000 " + std::to_string(row.residentPages) + " 0 0 0 0 0\n");
    }
    page.SetSources(ProcFs(root.string(), 0), PackageVersionInfo());
    page.Refresh();
    // The items exist only after the refresh. This one is opened so that the picture also shows
    // the rows beneath a process.
    for (int i = 0; i < page.List()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = page.List()->topLevelItem(i);
        if (item->text(0) == QStringLiteral(".cache-update")) item->setExpanded(true);
    }
}

// A small machine of its own for the Registry page: a home with a few
// start-up entries, and an empty system root, on the file store.
FileKeyStoreRoots SampleMachine(const QString& root) {
    namespace fs = std::filesystem;
    const fs::path base = root.toStdString();
    // Makes the missing parent folders first, since opening a stream does not. The stream is a
    // temporary, so the file is flushed and closed before the next step.
    const auto put = [](const fs::path& path, const char* text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    put(base / "home/.config/autostart/backup.desktop",
        "[Desktop Entry]\nType=Application\nName=Backup\nExec=/usr/bin/backup --tray\n");
    put(base / "home/.config/autostart/notes.desktop",
        "[Desktop Entry]\nName=Notes\nExec=/usr/bin/notes\nX-GNOME-Autostart-enabled=false\n");
    put(base / "home/.config/systemd/user/sync.service",
        "[Service]\nExecStart=/usr/bin/sync-files --watch\n");
    // Creating a symlink does not make its parent folder, so the folder comes first.
    fs::create_directories(base / "home/.config/systemd/user/default.target.wants");
    // A link in default.target.wants is how systemd records a user unit as enabled. The call
    // throws if the link already exists, so `root` must be a fresh folder.
    fs::create_symlink(base / "home/.config/systemd/user/sync.service",
                       base / "home/.config/systemd/user/default.target.wants/sync.service");
    put(base / "home/.bashrc", "# ~/.bashrc\nalias ll='ls -l'\nexport EDITOR=vi\n");
    put(base / "home/.ssh/authorized_keys", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA me@laptop\n");
    fs::create_directories(base / "system/etc");
    // Every root lies below the caller's folder, so the page shows nothing of the real user's home
    // or system. They are only paths: the folder has to outlast the store that uses them.
    FileKeyStoreRoots roots;
    roots.home = (base / "home").string();
    roots.config = (base / "home/.config").string();
    roots.localMachine = (base / "system").string();
    roots.currentConfig = (base / "system/etc").string();
    return roots;
}

// Fills the log with a heading and two reports. The empty brackets after the second address are
// how a report looks when no host name was found. The mail dialog's text is later read back from
// these lines.
void AddSampleReports(CWndListDlg& window) {
    const char* lines[] = {
        "Vellox v.1.8 build 0702",
        "Adapter: eth0",
        "-------------------------------------------------------------------------",
        "Type of attack: TCP port scanning",
        "Time: Mon Jul 05 11:03:35 1999 [GMT +03:00]",
        "Hacker IP: 10.0.0.7 (gate)",
        "Ports: 1031->139",
        "-------------------------------------------------------------------------",
        "Type of attack: Back Orifice scanning",
        "Time: Mon Jul 05 11:07:12 1999 [GMT +03:00]",
        "Hacker IP: 10.0.0.9 ()",
        "Ports: 1200->31337",
    };
    for (const char* line : lines) window.AddLine(line);
}

// A dark theme as a user might choose one: the colours of a dark desktop.
QPalette DarkPalette() {
    QPalette colours;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    colours.setColor(QPalette::Window, window);
    colours.setColor(QPalette::Button, window);
    colours.setColor(QPalette::Base, base);
    colours.setColor(QPalette::AlternateBase, window);
    colours.setColor(QPalette::ToolTipBase, base);
    colours.setColor(QPalette::Highlight, QColor(42, 130, 218));
    colours.setColor(QPalette::Link, QColor(90, 170, 240));
    // Setting a colour without a group sets it for the active, inactive and disabled states
    // together.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
          QPalette::HighlightedText, QPalette::BrightText}) {
        colours.setColor(role, QColor(230, 230, 230));
    }
    colours.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    // The bevel shades run from light to dark around the window's 53: 80 and 66 above it, then 44,
    // 30 and 20 below. Keep that order, or raised edges look sunken.
    colours.setColor(QPalette::Light, QColor(80, 80, 80));
    colours.setColor(QPalette::Midlight, QColor(66, 66, 66));
    colours.setColor(QPalette::Mid, QColor(44, 44, 44));
    colours.setColor(QPalette::Dark, QColor(30, 30, 30));
    colours.setColor(QPalette::Shadow, QColor(20, 20, 20));
    // Must come after the loop above, which would otherwise overwrite these greys with the normal
    // text colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        colours.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    }
    return colours;
}

}  // namespace

// Ends with 2 for wrong arguments, 1 when the folder or any picture could not be made, and 0 when
// all were written.
int main(int argc, char** argv) {
    // Qt takes its own options, such as -platform, out of argc and argv here, so they don't count
    // as arguments below.
    QApplication app(argc, argv);
    // The option is accepted only after the folder. "--dark out" gives the usage message, while
    // "--dark" alone is taken as the folder's name.
    const bool dark = argc == 3 && std::strcmp(argv[2], "--dark") == 0;
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: vellox-screenshots OUTPUT_FOLDER [--dark]\n");
        return 2;
    }
    if (dark) {
        // Fusion draws from the palette, whereas a native style may ignore parts of it.
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    // Installed before the first window is made, so each one passes through it when shown.
    ScreenFitFilter screenFit;
    app.installEventFilter(&screenFit);
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // The store works inside this folder and the settings on that store. Declared in this order,
    // they are destroyed in reverse, the folder last.
    QTemporaryDir machine;
    FileKeyStore store(SampleMachine(machine.path()));
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    test::FakePrompter prompter;
    test::TrayRecord tray;
    // Fixed figures for the status display. The binding holds their addresses, so they are
    // declared before the window and outlive it.
    std::atomic<std::int32_t> buffers{12};
    std::atomic<std::uint32_t> packets{48213};
    MonitorBinding binding;
    binding.buffersFree = &buffers;
    binding.packetsProcessed = &packets;
    CWndListDlg window(settings, prompter, binding, std::make_unique<test::FakeTrayBackend>(&tray));
    window.Create();
    window.resize(980, 520);
    window.Start();
    AddSampleReports(window);
    viewer_test::TempDir processes;
    ShowSampleProcesses(*window.Sheet()->Process(), processes.Path());
    window.RefreshStatus();

    bool ok = true;
    const char* pages[] = {"main-network.png", "main-registry.png", "main-process.png",
                           "main-netstat.png"};
    // The page number is also the index into the file names, so both must keep the same order.
    // Counting down leaves the window on the network page.
    for (int page = 3; page >= 0; --page) {
        // Both calls get the same number, so the highlighted tab matches the page in view.
        window.SwitchPage(page);
        window.FolderTabs()->SelectTab(page);
        // The connection table fills from its worker; show it filled.
        while (page == CMainSheet::kNetstat && window.Sheet()->Netstat()->RunningWorkers() > 0) {
            // Sleeps until an event arrives instead of spinning, then the count of workers is
            // tested again.
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Save stands to the left of `&&`, so one failed picture does not stop the later ones, yet
        // `ok` stays false.
        ok = Save(window, folder, QString::fromLatin1(pages[page])) && ok;
    }
    // The Options sheet: as at the first start (the machine's own adapters),
    // then both pages with a few settings.
    {
        // A temporary home keeps the sheet away from the user's real autostart folder.
        QTemporaryDir autostartHome;
        AutostartEntry autostart(
            (autostartHome.path() + QStringLiteral("/autostart")).toStdString());
        const std::unique_ptr<AdapterSource> adapters = MakeSystemAdapterSource();
        test::MemoryProfile options;
        OptionsServices services{&options.settings, &prompter, adapters.get(), &autostart,
                                 "/opt/vellox"};
        {
            // Opened while the options profile is still empty, as at a first start. The adapter
            // and ports are stored only after this sheet is gone.
            COptionsDlg first(services, nullptr);
            first.ShowFirstStartNote();
            first.Open();
            ok = Save(first, folder, QStringLiteral("options-first-start.png")) && ok;
        }
        std::vector<std::string> names;
        adapters->EnumAdapters(names);
        // The first adapter whose link is up, as a user would choose.
        for (const std::string& name : names) {
            // When no description ends this way, no adapter is stored and the sheet opens without
            // a chosen one.
            if (adapters->GetAdapterDescription(names, name).ends_with("link up")) {
                options.settings.WriteProfileString(profile::kSettings, profile::kAdapterName,
                                                    name);
                break;
            }
        }
        WriteSafePorts({"139", "135", "80"}, options.settings);
        COptionsDlg sheet(services, nullptr);
        sheet.Open();
        sheet.SetCurrentPage(kGeneralPageIndex);
        ok = Save(sheet, folder, QStringLiteral("options-general.png")) && ok;
        sheet.SetCurrentPage(kMonitorPageIndex);
        ok = Save(sheet, folder, QStringLiteral("options-monitor.png")) && ok;
    }
    // The dialogs are children of the window but live on the stack. Being declared later, they are
    // destroyed first, so the window never deletes them itself.
    CAboutDlg about(&prompter, &window);
    ok = Save(about, folder, QStringLiteral("about.png")) && ok;
    CAlertDlg alert(&window);
    ok = Save(alert, folder, QStringLiteral("alert.png")) && ok;
    CWarningDlg warning(&window);
    ok = Save(warning, folder, QStringLiteral("warning.png")) && ok;
    // While it is open, later attacks are counted in it.
    CWarningDlg busy(&window);
    busy.LaterAttacks().Show(999,
                             QStringLiteral("TCP port scanning from 10.0.0.7, ports 1999->139"));
    ok = Save(busy, folder, QStringLiteral("warning-later.png")) && ok;
    std::vector<std::string> log;
    for (int i = 0; i < window.LineCount(); ++i) {
        log.push_back(window.Sheet()->Network()->LineText(i).toStdString());
    }
    CMailDlg mail(prompter, log, &window);
    ok = Save(mail, folder, QStringLiteral("mail.png")) && ok;
    ok = SavePictures(folder) && ok;
    // Cleared while the settings still exist, so that the shared pointer is not left pointing at a
    // destroyed object.
    SetProfile(nullptr);
    return ok ? 0 : 1;
}
