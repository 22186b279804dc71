// The main window's command table: each command's state, the toolbar faces
// of the two toggles, the dispatch of the menus, toolbar and tray menu, and
// the work of the commands that open files, show help or flip a toggle.
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "pages/CMainNetstat.h"
#include "pages/CMainNetwork.h"
#include "pages/CMainProcess.h"
#include "pages/CMainRegistry.h"
#include "pages/CommandFlags.h"
#include "pages/Commands.h"
#include "platform/Prompter.h"
#include "shell/CAboutDlg.h"
#include "shell/CFolderTabCtrl.h"
#include "shell/CMailDlg.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"
#include "shell/DesktopOpen.h"
#include "shell/Resources.h"
#include "shell/StringTable.h"
#include "shell/TextWindows.h"

namespace vellox {

namespace {

// Both names are resolved against the working directory at the moment of the command, not against
// the program's folder.
constexpr char kLogFileName[] = "vellox.log";
constexpr char kHelpFileName[] = "vellox-help.html";

// The pages' command states (Clear, Refresh, Resolve, Connected PC, Remove).
constexpr int kPageFlags[4][5] = {
    {1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1},
    {0, 1, 0, 0, 1},
    {0, 1, 1, 1, 0},
};

QString Str(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Clear, Refresh, Resolve and Connected PC follow the flags SwitchPage writes for the page in
// front; Options, About and Remove follow members of this window. A command not listed is enabled.
// OnCommand asks the same question, so a greyed command is also refused when it arrives by another
// way.
bool CWndListDlg::IsCommandEnabled(int command) const {
    const CommandEnableFlags& flags = CommandFlags();
    switch (command) {
        case kCmdOptions:
            return optionsEnabled_;
        case kCmdAbout:
            return aboutEnabled_;
        case kCmdClear:
            return flags.clear != 0;
        case kCmdRefresh:
            return flags.refresh != 0;
        case kCmdResolve:
            return flags.resolve != 0;
        case kCmdConnectedPc:
            return flags.connectedPc != 0;
        case kCmdRemove:
            return removeEnabled_;
        default:
            return true;
    }
}

// Gives the picture for a toggle's present setting, or -1 for a command without two faces.
// UpdateCommandUi asks only for the two toggles, so -1 never reaches ToolbarPicture from there.
int CWndListDlg::ToolbarFace(int command) const {
    if (command == kCmdResolve) return ResolveHostNames ? kFaceResolveOn : kFaceResolveOff;
    if (command == kCmdConnectedPc) {
        return EstablishedOnly ? kFaceConnectedOn : kFaceConnectedOff;
    }
    return -1;
}

void CWndListDlg::UpdateCommandUi() {
    for (auto& [command, action] : actions_) {
        action->setEnabled(IsCommandEnabled(command));
        // The one action serves both directions, so its text has to follow windowHidden_.
        if (command == kCmdHideRestore) {
            action->setText(windowHidden_ ? Str("&Restore") : Str("&Hide"));
        }
        if (command == kCmdResolve || command == kCmdConnectedPc) {
            action->setIcon(ToolbarPicture(ToolbarFace(command)));
        }
    }
}

void CWndListDlg::OnCommand(int command) {
    // Besides greyed commands this stops re-entry: while the Options handler or the About box
    // runs, its flag is false and a second request ends here.
    if (sheet_ == nullptr || !IsCommandEnabled(command)) return;
    // A command sees the log window with every line posted before it.
    DeliverPosted();
    switch (command) {
        case kCmdMail: {
            std::vector<std::string> lines;
            // The log is copied before the dialog opens, so lines that arrive while it is open are
            // not added to this list.
            CMainNetwork* log = sheet_->Network();
            for (int i = 0; i < log->LineCount(); ++i) {
                lines.push_back(log->LineText(i).toStdString());
            }
            CMailDlg mail(prompter_, lines, this);
            mail.exec();
            break;
        }
        case kCmdOptions:
            // Lowered and shown as greyed before the handler runs, because the handler may process
            // events. The flag is raised again afterwards, and the UpdateCommandUi at the end of
            // this method makes that visible.
            optionsEnabled_ = false;
            UpdateCommandUi();
            if (optionsHandler_) optionsHandler_();
            optionsEnabled_ = true;
            break;
        case kCmdExit:
            // Control still reaches UpdateCommandUi after this call, so the window must outlive
            // it.
            CloseAfterDialogs(0);
            break;
        case kCmdViewLog:
            ViewLogFile();
            break;
        case kCmdClear:
            sheet_->Network()->ClearLog();
            break;
        case kCmdHelpTopics:
            ShowHelp();
            break;
        case kCmdAbout: {
            // Same guard as for Options: exec runs its own event loop, in which the command could
            // otherwise arrive again.
            aboutEnabled_ = false;
            UpdateCommandUi();
            CAboutDlg about(&prompter_, this);
            about.exec();
            aboutEnabled_ = true;
            break;
        }
        case kCmdHideRestore:
            HideOrRestore();
            break;
        case kCmdRefresh:
            // Only the page in front is refreshed; on a page that is neither of these two the
            // command does nothing.
            if (sheet_->ActiveIndex() == CMainSheet::kProcess) sheet_->Process()->Refresh();
            if (sheet_->ActiveIndex() == CMainSheet::kNetstat) {
                sheet_->Netstat()->Reload(ResolveHostNames != 0, EstablishedOnly != 0);
            }
            break;
        case kCmdResolve:
            ToggleResolve();
            break;
        case kCmdConnectedPc:
            ToggleConnected();
            break;
        case kCmdRemove:
            // One command with two meanings: it deletes an entry on the registry page and ends the
            // selected process on the process page.
            if (sheet_->ActiveIndex() == CMainSheet::kRegistry) sheet_->Registry()->DeleteEntry();
            if (sheet_->ActiveIndex() == CMainSheet::kProcess) {
                sheet_->Process()->TerminateSelected();
            }
            break;
        default:
            break;
    }
    // Runs after every dispatched command, so restored flags, a flipped toggle's picture and the
    // Hide or Restore text show without each case seeing to it.
    UpdateCommandUi();
}

// Without a log file the user gets a message and nothing is opened. Otherwise the desktop's opener
// is tried first, and the program's own window is the fallback once a failure code comes back.
void CWndListDlg::ViewLogFile() {
    const QString log = QDir::current().absoluteFilePath(Str(kLogFileName));
    if (!QFileInfo::exists(log)) {
        prompter_.Show("The log file " + log.toStdString() +
                           " can't be opened: it does not exist yet, since no attack has been "
                           "recorded.",
                       LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok,
                       PromptIcon::Warning);
        return;
    }
    // The desktop's verdict comes later; without a handler the log is ours to show.
    QPointer<CWndListDlg> self(this);
    // The answer can come seconds later, when this window may be gone; the QPointer is then null
    // and nothing happens. Codes 2 and 31 are failures and open our own window, while 42 leaves
    // the file to the desktop.
    CurrentDesktopOpener()(log, [self, log](int code) {
        if (self && code <= 32) self->ShowLogWindow(log);
    });
}

void CWndListDlg::ShowLogWindow(const QString& log) {
    // Made at first use and kept, so later commands load the file into the same window.
    if (logWindow_ == nullptr) logWindow_ = new LogFileWindow(this);
    QString problem;
    if (logWindow_->ShowFile(log, &problem)) return;
    prompter_.Show("The log file " + log.toStdString() + " can't be shown: " +
                       problem.toStdString() + ".",
                   LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

// Unlike a missing log, a missing help file does not end the command: after the message the copy
// built into the program is shown.
void CWndListDlg::ShowHelp() {
    const QString help = QDir::current().absoluteFilePath(Str(kHelpFileName));
    if (QFileInfo::exists(help)) {
        // Without a handler for web pages the page shows in a window of ours.
        QPointer<CWndListDlg> self(this);
        // Same late answer and same limit of 32 as in ViewLogFile.
        CurrentDesktopOpener()(help, [self, help](int code) {
            if (self && code <= 32) self->ShowHelpWindow(QUrl::fromLocalFile(help));
        });
        return;
    }
    prompter_.Show("The help file " + help.toStdString() +
                       " can't be opened: it is missing.\nVellox shows its own copy instead.",
                   LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok, PromptIcon::Warning);
    // A qrc address is read from the program's own resources, so this page does not depend on the
    // working directory.
    ShowHelpWindow(QUrl(QStringLiteral("qrc:/vellox/help.html")));
}

void CWndListDlg::ShowHelpWindow(const QUrl& page) {
    if (helpWindow_ == nullptr) helpWindow_ = new HelpPageWindow(this);
    helpWindow_->ShowPage(page);
}

void CWndListDlg::ToggleResolve() {
    // Stored as 0 or 1; any other non-zero value also counts as on and becomes 0.
    ResolveHostNames = ResolveHostNames ? 0 : 1;
    // Reload takes both settings, so flipping one keeps the other in force. The toolbar picture is
    // changed later, by the UpdateCommandUi that ends OnCommand.
    sheet_->Netstat()->Reload(ResolveHostNames != 0, EstablishedOnly != 0);
}

void CWndListDlg::ToggleConnected() {
    EstablishedOnly = EstablishedOnly ? 0 : 1;
    sheet_->Netstat()->Reload(ResolveHostNames != 0, EstablishedOnly != 0);
}

void CWndListDlg::SwitchPage(int index) {
    // The index also picks a row of kPageFlags, which has rows 0 to 3; a page added to the sheet
    // needs a row there and a new limit here.
    if (index < 0 || index > 3) return;
    sheet_->SetActivePage(index);
    // A page chosen by key shows on the folder tabs too.
    if (tabs_ != nullptr && tabs_->SelectedTab() != index) tabs_->SelectTab(index);
    CommandEnableFlags& flags = CommandFlags();
    // Columns 0 to 3 go to the shared flags and column 4 to removeEnabled_. For index 2 the row is
    // 0, 1, 0, 0, 1: Refresh and Remove become available, while Clear, Resolve and Connected PC
    // are greyed. UpdateCommandUi must come after all five are stored.
    flags.clear = kPageFlags[index][0];
    flags.refresh = kPageFlags[index][1];
    flags.resolve = kPageFlags[index][2];
    flags.connectedPc = kPageFlags[index][3];
    removeEnabled_ = kPageFlags[index][4] != 0;
    UpdateCommandUi();
}

}  // namespace vellox
