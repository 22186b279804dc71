#include "pages/CTreeListPage.h"

#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QSaveFile>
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
    // A column the user drags keeps its width; until then the columns follow the list.
    connect(list_->header(), &QHeaderView::sectionResized, this, [this] {
        if (fitted_ && !fitting_) userSized_ = true;
    });
    SetList(list_);
}

void CTreeListPage::FitColumns() {
    fitting_ = true;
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
    fitting_ = false;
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
    if (free > header->sectionSize(last)) {
        const bool wasFitting = fitting_;
        fitting_ = true;
        list_->setColumnWidth(last, free);
        fitting_ = wasFitting;
    }
}

void CTreeListPage::EnableHeaderSorting() {
    QHeaderView* header = list_->header();
    // The list never sorts by itself: rows come in their own order until a
    // header is clicked, and SortBy keeps the indicator in step. Turning the
    // list's own sorting off also makes the headers unclickable, so that
    // comes first.
    list_->setSortingEnabled(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &CTreeListPage::SortBy,
            Qt::UniqueConnection);
}

void CTreeListPage::SortBy(int column) {
    sortOrder_ = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder;
    sortColumn_ = column;
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setSortIndicator(column, sortOrder_);
    list_->sortItems(column, sortOrder_);
    DumpRowsIfAsked();
}

void CTreeListPage::SortAgain() {
    if (sortColumn_ >= 0) list_->sortItems(sortColumn_, sortOrder_);
}

void CTreeListPage::DumpRowsIfAsked() const {
    const QString folder = qEnvironmentVariable("VELLOX_LIST_DUMP");
    if (folder.isEmpty()) return;
    QSaveFile file(QDir(folder).filePath(objectName() + QStringLiteral(".tsv")));
    if (!file.open(QIODevice::WriteOnly)) return;
    // First the headings, each with the screen point of its middle (to click).
    QHeaderView* header = list_->header();
    QStringList headings;
    for (int column = 0; column < list_->columnCount(); ++column) {
        const QPoint middle = header->viewport()->mapToGlobal(
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
        headings << QStringLiteral("%1@%2,%3")
                        .arg(list_->headerItem()->text(column))
                        .arg(middle.x())
                        .arg(middle.y());
    }
    file.write("# " + headings.join(QLatin1Char('\t')).toUtf8() + '\n');
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list_->topLevelItem(row);
        QStringList cells;
        for (int column = 0; column < list_->columnCount(); ++column) {
            // One line a row: a command line may hold line breaks and tabs.
            QString cell = item->text(column);
            cells << cell.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                         .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                         .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        }
        file.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
    file.commit();
}

bool CTreeListPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize && fitted_) {
        // Filled while the page was hidden, the list had no width yet.
        if (userSized_) {
            FillLastColumn();
        } else {
            FitColumns();
        }
    }
    return CMainPage::eventFilter(watched, event);
}

}  // namespace vellox
