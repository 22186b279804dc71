#include "pages/CTreeListPage.h"

#include <QEvent>
#include <QHeaderView>
#include <algorithm>

namespace vellox {

namespace {
// A column never shrinks below this when fitted, so an empty one stays visible.
constexpr int kSmallestColumn = 40;
}  // namespace

CTreeListPage::CTreeListPage(int listId, QWidget* parent)
    : CMainPage(listId, parent), list_(new QTreeWidget(this)) {
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    list_->viewport()->installEventFilter(this);
    SetList(list_);
}

void CTreeListPage::FitColumns() {
    QHeaderView* header = list_->header();
    const int available = list_->viewport()->width();
    const int widest = std::max(kSmallestColumn * 3, available / 2);
    for (int column = 0; column < list_->columnCount(); ++column) {
        if (header->isSectionHidden(column)) continue;
        list_->resizeColumnToContents(column);
        const int width = std::max(header->sectionSizeHint(column), list_->columnWidth(column));
        list_->setColumnWidth(column, std::clamp(width, kSmallestColumn, widest));
    }
    fitted_ = true;
    FillLastColumn();
}

void CTreeListPage::FillLastColumn() {
    QHeaderView* header = list_->header();
    int last = -1;
    int used = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column)) continue;
        if (last >= 0) used += header->sectionSize(last);
        last = column;
    }
    if (last < 0) return;
    const int free = list_->viewport()->width() - used;
    // Only grows it: a last column whose texts need more keeps its width.
    if (free > header->sectionSize(last)) list_->setColumnWidth(last, free);
}

bool CTreeListPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize && fitted_) {
        FillLastColumn();
    }
    return CMainPage::eventFilter(watched, event);
}

}  // namespace vellox
