#pragma once
// A page whose list control is a tree-shaped list (Registry, Process and
// Netstat pages), with columns sized to their texts and to the page.
#include <QTreeWidget>

#include "pages/CMainPage.h"

namespace vellox {

class CTreeListPage : public CMainPage {
    Q_OBJECT
  public:
    CTreeListPage(int listId, QWidget* parent);

    QTreeWidget* List() const { return list_; }

    // Sizes every shown column to its heading and texts, none wider than half
    // the list, and gives the last column what is left of the list's width.
    // The pages call it when they have filled the list.
    void FitColumns();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The last shown column takes the width the others leave free.
    void FillLastColumn();

    QTreeWidget* list_;
    bool fitted_ = false;
    bool fitting_ = false;    // our own width changes are not the user's
    bool userSized_ = false;  // the user dragged a column
};

}  // namespace vellox
