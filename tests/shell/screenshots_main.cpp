// Renders the main window on each page, the About box, the alert, the
// warning and the mail dialog to PNG files: vellox-screenshots OUTPUT_FOLDER (run offscreen).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "GuiFakes.h"
#include "pages/CMainNetstat.h"
#include "pages/CMainNetwork.h"
#include "platform/FileKeyStore.h"
#include "shell/AttackDialogs.h"
#include "shell/CAboutDlg.h"
#include "shell/CFolderTabCtrl.h"
#include "shell/CMailDlg.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"
#include "shell/Resources.h"

using namespace vellox;

namespace {

bool Save(QWidget& widget, const QDir& folder, const QString& name) {
    widget.show();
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
    QPixmap sheet(560, 120);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 8;
    for (int number : {102, 112, 113, 114, 138, 152}) {
        painter.drawPixmap(x, 8, LoadIcon(number).pixmap(32, 32).scaled(64, 64));
        x += 72;
    }
    x = 8;
    for (int number : {23001, 23003, 23004, 23005}) {
        painter.drawPixmap(x, 80, LoadBitmap(number).scaled(32, 32));
        x += 40;
    }
    for (int index = 0; index < 11; ++index) {
        painter.drawPixmap(176 + index * 34, 80, ToolbarPicture(index).scaled(32, 32));
    }
    painter.end();
    const QString path = folder.filePath(QStringLiteral("pictures.png"));
    if (!sheet.save(path)) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A small machine of its own for the Registry page: a home with a few
// start-up entries, and an empty system root, on the file store.
FileKeyStoreRoots SampleMachine(const QString& root) {
    namespace fs = std::filesystem;
    const fs::path base = root.toStdString();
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
    fs::create_directories(base / "home/.config/systemd/user/default.target.wants");
    fs::create_symlink(base / "home/.config/systemd/user/sync.service",
                       base / "home/.config/systemd/user/default.target.wants/sync.service");
    put(base / "home/.bashrc", "# ~/.bashrc\nalias ll='ls -l'\nexport EDITOR=vi\n");
    put(base / "home/.ssh/authorized_keys", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA me@laptop\n");
    fs::create_directories(base / "system/etc");
    FileKeyStoreRoots roots;
    roots.home = (base / "home").string();
    roots.config = (base / "home/.config").string();
    roots.localMachine = (base / "system").string();
    roots.currentConfig = (base / "system/etc").string();
    return roots;
}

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellox-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir machine;
    FileKeyStore store(SampleMachine(machine.path()));
    SettingsStore settings(store, profile::kRootPath);
    SetProfile(&settings);
    test::FakePrompter prompter;
    test::TrayRecord tray;
    std::atomic<std::int32_t> buffers{12};
    std::atomic<std::uint32_t> packets{48213};
    MonitorBinding binding;
    binding.buffersFree = &buffers;
    binding.packetsProcessed = &packets;
    CWndListDlg window(settings, prompter, binding, std::make_unique<test::FakeTrayBackend>(&tray));
    window.Create();
    window.Start();
    AddSampleReports(window);
    window.RefreshStatus();

    bool ok = true;
    const char* pages[] = {"main-network.png", "main-registry.png", "main-process.png",
                           "main-netstat.png"};
    for (int page = 3; page >= 0; --page) {
        window.SwitchPage(page);
        window.FolderTabs()->SelectTab(page);
        // The connection table fills from its worker; show it filled.
        while (page == CMainSheet::kNetstat && window.Sheet()->Netstat()->RunningWorkers() > 0) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ok = Save(window, folder, QString::fromLatin1(pages[page])) && ok;
    }
    CAboutDlg about(&prompter, &window);
    ok = Save(about, folder, QStringLiteral("about.png")) && ok;
    CAlertDlg alert(&window);
    ok = Save(alert, folder, QStringLiteral("alert.png")) && ok;
    CWarningDlg warning(&window);
    ok = Save(warning, folder, QStringLiteral("warning.png")) && ok;
    std::vector<std::string> log;
    for (int i = 0; i < window.LineCount(); ++i) {
        log.push_back(window.Sheet()->Network()->LineText(i).toStdString());
    }
    CMailDlg mail(prompter, log, &window);
    ok = Save(mail, folder, QStringLiteral("mail.png")) && ok;
    ok = SavePictures(folder) && ok;
    SetProfile(nullptr);
    return ok ? 0 : 1;
}
