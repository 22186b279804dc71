#pragma once
// The Process page of the main sheet: one row per running process with the
// version strings of its program file, its ID, user, processor share,
// memory and command line, and its details as child rows. Any header sorts;
// a process whose program lives in a suspicious place is marked.
#include <QMenu>
#include <QTreeWidget>

#include "pages/CTreeListPage.h"
#include "platform/PackageVersionInfo.h"
#include "platform/ProcFs.h"
#include "platform/Prompter.h"
#include "viewers/ProcessList.h"

namespace vellox {

class CMainProcess : public CTreeListPage {
    Q_OBJECT
  public:
    // `prompter` asks before a termination and shows its failures; without
    // one nothing is terminated.
    explicit CMainProcess(QWidget* parent = nullptr, Prompter* prompter = nullptr);

    // The first activation sets up the columns and fills the tree.
    void OnActivate() override;

    // Reads the process list again; when that fails the rows stay.
    void Refresh();
    // Ends the process of the selected top-level row after asking.
    void TerminateSelected();
    // The context menu: its one command terminates.
    void BuildContextMenu(QMenu& menu);

    // Where the processes and the version strings are read (tests).
    void SetSources(ProcFs procFs, PackageVersionInfo versionInfo);
    void SetKiller(ProcessKiller kill) { kill_ = std::move(kill); }

  private:
    void SetUpList();
    void ShowContextMenu(const QPoint& position);

    Prompter* prompter_;
    ProcFs procFs_;
    PackageVersionInfo versionInfo_;
    ProcessKiller kill_ = KillListedProcess;
    bool initialised_ = false;
};

}  // namespace vellox
