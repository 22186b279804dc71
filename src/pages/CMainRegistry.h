#pragma once
// The Registry page of the main sheet. Its list is empty for now.
#include "pages/CTreeListPage.h"

namespace vellox {

class CMainRegistry : public CTreeListPage {
    Q_OBJECT
  public:
    explicit CMainRegistry(QWidget* parent = nullptr);

    // The main window's Remove command: deletes the current row's entry.
    void DeleteEntry() {}
};

}  // namespace vellox
