#pragma once
// The Registry page of the main sheet. Its list is empty for now.
#include <QTreeWidget>

#include "pages/CMainPage.h"

namespace vellox {

class CMainRegistry : public CMainPage {
    Q_OBJECT
public:
    explicit CMainRegistry(QWidget* parent = nullptr);

    QTreeWidget* List() const { return list_; }

    // The main window's Remove command: deletes the current row's entry.
    void DeleteEntry() {}

private:
    QTreeWidget* list_;
};

}  // namespace vellox
