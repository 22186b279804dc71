#pragma once
// The Process page of the main sheet. Its list is empty for now.
#include "pages/CTreeListPage.h"

namespace vellox {

class CMainProcess : public CTreeListPage {
    Q_OBJECT
  public:
    explicit CMainProcess(QWidget* parent = nullptr);

    // The main window's Refresh command: reads the process list again.
    void Refresh() {}
    // The main window's Remove command: ends the current row's process.
    void TerminateSelected() {}
};

}  // namespace vellox
