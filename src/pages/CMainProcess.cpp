/*
 * Fills and runs a two-level list of processes, with one top-level row per process and its details
 * as child rows. The first activation lays out the columns and runs a refresh; each refresh
 * collects the processes anew and rebuilds the rows from nothing. Next to the visible texts, a
 * refresh stores sort numbers, the start time and the kernel-thread mark in item data roles. The
 * sort, the cell delegate and the terminate command later read these roles back from the rows, so
 * writers and readers must agree on role and column.
 */
#include "pages/CMainProcess.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QPainter>
#include <QRadialGradient>
#include <QStyle>
#include <QStyledItemDelegate>

#include "pages/Commands.h"
#include "pages/PlainText.h"
#include "platform/WindowsDirectory.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

// Marks a cell shortened in the middle instead of at its end.
constexpr int kElideMiddleRole = Qt::UserRole + 1;
// The number a column sorts by (CPU, memory, PID), and a detail row's place.
constexpr int kSortRole = Qt::UserRole + 2;
// The process row's start time, which must still hold when it is terminated.
constexpr int kStartTicksRole = Qt::UserRole + 3;
// Whether the process row is a kernel thread (which no signal ends).
constexpr int kKernelThreadRole = Qt::UserRole + 4;

// The first logical column of the Linux columns (after the five of the design).
constexpr int kFirstExtraColumn = 5;
// These are logical indexes, 5 for the PID up to 9 for the command line. They stay valid for
// texts, data and sorting although SetUpList shows the sections in another order.
constexpr int kPidColumn = kFirstExtraColumn;
constexpr int kUserColumn = kFirstExtraColumn + 1;
constexpr int kCpuColumn = kFirstExtraColumn + 2;
constexpr int kMemoryColumn = kFirstExtraColumn + 3;
constexpr int kCommandColumn = kFirstExtraColumn + 4;

// Process rows sort by the header the user chose; detail rows always keep
// the order in which they were added, whichever way the header sorts.
class ProcessItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Qt sorts downwards by calling this with the operands swapped, so a plain "less than" serves
    // both directions for process rows. Detail rows have to undo that swap to stay put.
    bool operator<(const QTreeWidgetItem& other) const override {
        QTreeWidget* tree = treeWidget();
        const Qt::SortOrder order =
            tree != nullptr ? tree->header()->sortIndicatorOrder() : Qt::AscendingOrder;
        if (parent() != nullptr) {
            const int mine = data(0, kSortRole).toInt();
            const int theirs = other.data(0, kSortRole).toInt();
            // With places 0 and 1 and a descending header, Qt asks whether 1 is less than 0; "mine
            // > theirs" answers yes, and 0 still comes first. TerminateSelected relies on this,
            // since it reads the first child.
            return order == Qt::AscendingOrder ? mine < theirs : mine > theirs;
        }
        const int column = tree != nullptr ? tree->sortColumn() : 0;
        const QVariant mine = data(column, kSortRole);
        const QVariant theirs = other.data(column, kSortRole);
        // Numbers are compared as stored, not as shown: as texts, "10" would come before "9".
        if (mine.isValid() && theirs.isValid()) return mine.toDouble() < theirs.toDouble();
        // A row without a number counts as less than any row with one, so it ends up last when the
        // header sorts downwards. Two rows without numbers fall through to the text comparison.
        if (mine.isValid() != theirs.isValid()) return !mine.isValid();  // unknown first
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

// Cells marked with kElideMiddleRole lose the middle of their text.
class ElideDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills the option from the index first; cells without the mark keep the
        // elide mode the view has set.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(kElideMiddleRole).toBool()) option->textElideMode = Qt::ElideMiddle;
    }
};

// A process whose program file's place is suspicious: a warning triangle.
QIcon WarningPicture() { return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning); }

// The picture of a process row (bitmap 23007): three coloured balls.
QIcon ProcessPicture() {
    QPixmap pixmap(16, 16);
    // A new pixmap's content is undefined, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const struct {
        QPointF centre;
        QColor colour;
    } balls[] = {{{4.5, 11.0}, QColor(220, 40, 40)},
                 {{11.5, 11.0}, QColor(40, 160, 60)},
                 {{8.0, 4.8}, QColor(40, 80, 220)}};
    for (const auto& ball : balls) {
        // The light spot sits up and left of the centre: the ball at (4.5, 11.0) is brightest at
        // (3.3, 9.8).
        QRadialGradient shade(ball.centre - QPointF(1.2, 1.2), 4.0);
        shade.setColorAt(0, ball.colour.lighter(170));
        shade.setColorAt(1, ball.colour);
        painter.setBrush(shade);
        painter.drawEllipse(ball.centre, 3.6, 3.6);
    }
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    QIcon icon(pixmap);
    return icon;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CMainProcess::CMainProcess(QWidget* parent, Prompter* prompter)
    : CTreeListPage(1052, parent), prompter_(prompter) {
    setObjectName(QString::fromUtf8(viewer_text::kProcessPageTitle));
    List()->hide();
    // A view doesn't own its delegate, so the list is also made its parent, which deletes it.
    List()->setItemDelegate(new ElideDelegate(List()));
    List()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List(), &QWidget::customContextMenuRequested, this, &CMainProcess::ShowContextMenu);
}

// Only stores the sources; rows already shown stay as they are until the next Refresh.
void CMainProcess::SetSources(ProcFs procFs, PackageVersionInfo versionInfo) {
    procFs_ = std::move(procFs);
    versionInfo_ = std::move(versionInfo);
}

void CMainProcess::SetUpList() {
    QStringList headings;
    std::vector<int> widths;
    for (const viewer_text::Column& column : viewer_text::kProcessColumns) {
        headings << QString::fromUtf8(column.heading);
        widths.push_back(column.width);
    }
    for (const viewer_text::Column& column : viewer_text::kProcessExtraColumns) {
        headings << QString::fromUtf8(column.heading);
        widths.push_back(column.width);
    }
    List()->setColumnCount(headings.size());
    List()->setHeaderLabels(headings);
    for (int index = 0; index < headings.size(); ++index) {
        List()->setColumnWidth(index, widths[static_cast<std::size_t>(index)]);
        const bool number = index == kPidColumn || index == kCpuColumn || index == kMemoryColumn;
        List()->headerItem()->setTextAlignment(
            index, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    // The Linux columns stand next to the name and the description (which
    // holds the detail rows' values); the design's columns keep their
    // numbers for everything that addresses them.
    for (int offset = 0; offset < kCommandColumn - kFirstExtraColumn + 1; ++offset) {
        // Logical column 5 goes to position 2, 6 to 3 and so on, giving the order 0, 1, 5, 6, 7,
        // 8, 9, 2, 3, 4. Each move shifts other sections, so the current position is looked up
        // anew every time.
        List()->header()->moveSection(List()->header()->visualIndex(kFirstExtraColumn + offset),
                                      2 + offset);
    }
    List()->setHeaderHidden(false);
    // Any header sorts; until one is clicked the rows keep the system's order.
    EnableHeaderSorting();
    List()->header()->setStretchLastSection(false);
    List()->setAccessibleName(tr("Processes"));
    List()->setIconSize(QSize(16, 16));
    List()->setSelectionBehavior(QAbstractItemView::SelectRows);
    List()->setAllColumnsShowFocus(true);
    List()->setRootIsDecorated(true);
    List()->setItemsExpandable(true);
}

void CMainProcess::OnActivate() {
    // The sheet calls this each time the page comes to the front; only the first call does
    // anything, so later visits keep the rows, selection and sorting.
    if (initialised_) return;
    initialised_ = true;
    SetUpList();
    Refresh();
    List()->show();
}

void CMainProcess::Refresh() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<ProcessEntry> entries;
    const ProcessListSources sources{&procFs_, &versionInfo_, WindowsDirectory()};
    // When the collection fails, the old rows stay untouched.
    if (CollectProcesses(sources, &entries)) {
        List()->setUpdatesEnabled(false);
        // This deletes every item, so no row pointer may be kept across a refresh.
        List()->clear();
        static const QIcon picture = ProcessPicture();
        QTreeWidgetItem* first = nullptr;
        static const QIcon warning = WarningPicture();
        for (const ProcessEntry& entry : entries) {
            auto* process = new ProcessItem(List());
            process->setText(0, Text(entry.name));
            process->setIcon(0, entry.warning.empty() ? picture : warning);
            process->setData(0, kStartTicksRole, QVariant::fromValue<qulonglong>(entry.startTicks));
            process->setData(0, kKernelThreadRole, entry.kernelThread);
            if (!entry.warning.empty()) process->setToolTip(0, PlainToolTip(Text(entry.warning)));
            if (!entry.pathTip.empty()) process->setToolTip(0, PlainToolTip(Text(entry.pathTip)));
            process->setText(kPidColumn, QString::number(entry.pid));
            process->setData(kPidColumn, kSortRole, static_cast<double>(entry.pid));
            process->setText(kUserColumn, Text(entry.user));
            // A negative share means unknown: the cell stays empty and gets no sort number, which
            // is what the comparison treats as unknown.
            if (entry.cpuPercent >= 0) {
                process->setText(kCpuColumn, Text(FormatCpu(entry.cpuPercent)));
                process->setData(kCpuColumn, kSortRole, entry.cpuPercent);
            }
            if (entry.hasResident) {
                process->setText(kMemoryColumn, Text(FormatResident(entry.residentBytes)));
                process->setData(kMemoryColumn, kSortRole,
                                 static_cast<double>(entry.residentBytes));
            }
            // The cell gets the command line on one line, the tip the text as collected.
            process->setText(kCommandColumn, Text(OneLine(entry.commandLine)));
            process->setToolTip(kCommandColumn, PlainToolTip(Text(entry.commandLine)));
            for (int column : {kPidColumn, kCpuColumn, kMemoryColumn}) {
                process->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
            }
            if (first == nullptr) first = process;
            int place = 0;
            for (const ProcessDetail& detail : entry.details) {
                auto* row = new ProcessItem(process);
                row->setText(0, Text(detail.label));
                row->setText(1, Text(detail.value));
                // Numbers the details 0, 1, 2 in the order collected, for the comparison of detail
                // rows.
                row->setData(0, kSortRole, place++);
                if (detail.pathEllipsis) row->setData(1, kElideMiddleRole, true);
                if (!detail.tip.empty()) {
                    for (int column : {0, 1})
                        row->setToolTip(column, PlainToolTip(Text(detail.tip)));
                }
            }
            if (entry.hasVersionInfo) {
                process->setText(1, Text(entry.version.fileDescription));
                process->setText(2, Text(entry.version.productVersion));
                process->setText(3, Text(entry.version.companyName));
                process->setText(4, Text(entry.version.productName));
            }
        }
        // Sorting once after the last row is in also places each row by its final texts and
        // numbers.
        SortAgain();
        List()->setFocus();
        // This is the first process collected, wherever the sort has put it.
        if (first != nullptr) List()->setCurrentItem(first);
        FitColumns();
        List()->setUpdatesEnabled(true);
        DumpRowsIfAsked();
    }
    // Override cursors stack, so this must run once for each call above, whether or not the
    // collection worked.
    QApplication::restoreOverrideCursor();
}

void CMainProcess::TerminateSelected() {
    QTreeWidgetItem* row = List()->currentItem();
    // Detail rows can't be terminated, and a current row that isn't selected doesn't count. The
    // latter is what makes the clearSelection below effective.
    if (row == nullptr || !row->isSelected() || row->parent() != nullptr) return;
    if (prompter_ == nullptr || row->childCount() == 0) return;
    TerminateTarget target;
    // The process ID comes from the value of the first detail row, not from the PID column, so
    // that detail has to stay first in the collected list.
    target.processIdText = row->child(0)->text(1).toStdString();
    target.name = row->text(0).toStdString();
    target.startTicks = row->data(0, kStartTicksRole).toULongLong();
    target.user = row->text(kUserColumn).toStdString();
    target.kernelThread = row->data(0, kKernelThreadRole).toBool();
    if (TerminateProcessConfirmed(target, *prompter_, kill_) == TerminateOutcome::Terminated) {
        // Deleting the item takes it and its detail rows out of the tree without a refresh; with
        // any other outcome the row stays.
        delete row;
        // The list makes the next row current and selects it; a second Del
        // must not end that one unasked.
        List()->clearSelection();
    }
}

void CMainProcess::BuildContextMenu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("menu%1").arg(viewer_text::kProcessMenuId));
    QAction* remove = menu.addAction(QString::fromUtf8(viewer_text::kProcessMenuDelete));
    // The chosen action is recognised by this number, not by its text.
    remove->setData(kCmdRemove);
}

void CMainProcess::ShowContextMenu(const QPoint&) {
    QMenu menu(List());
    BuildContextMenu(menu);
    // Waits until the menu closes, and gives null when it is dismissed without a choice.
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen != nullptr && chosen->data().toInt() == kCmdRemove) TerminateSelected();
}

}  // namespace vellox
