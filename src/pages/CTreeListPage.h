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

    // Headers that sort: a click sorts the rows by its column, a second click
    // on the same one turns the order round. Until the first click the rows
    // keep the order in which they came.
    void EnableHeaderSorting();
    // Sorts by logical column `column`; again on the same column, the other way.
    void SortBy(int column);
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

    // When the environment names a folder in VELLOX_LIST_DUMP, writes the
    // top-level rows there as <page name>.tsv (cells by tabs, in logical
    // column order) after each fill and sort, after a first line "# " with
    // each heading and the screen point of its middle ("PID@412,96"), so that
    // a check on a real display can click a header and read the order.
    void DumpRowsIfAsked() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // After a refill: the rows in the order the user chose, if any.
    void SortAgain();

  private:
    // The last shown column takes the width the others leave free.
    void FillLastColumn();

    QTreeWidget* list_;
    bool fitted_ = false;
    bool fitting_ = false;    // our own width changes are not the user's
    bool userSized_ = false;  // the user dragged a column
    int sortColumn_ = -1;     // none: the order in which the rows came
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace vellox
