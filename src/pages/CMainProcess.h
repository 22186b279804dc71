#pragma once
// The Process page of the main sheet. Its list is empty for now.
#include <QTreeWidget>

#include "pages/CMainPage.h"

namespace vellox {

class CMainProcess : public CMainPage {
    Q_OBJECT
public:
    explicit CMainProcess(QWidget* parent = nullptr);

    QTreeWidget* List() const { return list_; }

    // The main window's Refresh command: reads the process list again.
    void Refresh() {}
    // The main window's Remove command: ends the current row's process.
    void TerminateSelected() {}

private:
    QTreeWidget* list_;
};

}  // namespace vellox
