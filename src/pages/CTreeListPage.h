#pragma once
// A page whose list control is a tree-shaped list (Registry, Process and
// Netstat pages).
#include <QTreeWidget>

#include "pages/CMainPage.h"

namespace vellox {

class CTreeListPage : public CMainPage {
    Q_OBJECT
  public:
    CTreeListPage(int listId, QWidget* parent);

    QTreeWidget* List() const { return list_; }

  private:
    QTreeWidget* list_;
};

}  // namespace vellox
