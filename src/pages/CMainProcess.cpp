#include "pages/CMainProcess.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QPainter>
#include <QRadialGradient>
#include <QStyledItemDelegate>

#include "platform/WindowsDirectory.h"
#include "shell/Commands.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

// Marks a cell shortened in the middle instead of at its end.
constexpr int kElideMiddleRole = Qt::UserRole + 1;

// Cells marked with kElideMiddleRole lose the middle of their text.
class ElideDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(kElideMiddleRole).toBool()) option->textElideMode = Qt::ElideMiddle;
    }
};

// The picture of a process row (bitmap 23007): three coloured balls.
QIcon ProcessPicture() {
    QPixmap pixmap(16, 16);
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
        QRadialGradient shade(ball.centre - QPointF(1.2, 1.2), 4.0);
        shade.setColorAt(0, ball.colour.lighter(170));
        shade.setColorAt(1, ball.colour);
        painter.setBrush(shade);
        painter.drawEllipse(ball.centre, 3.6, 3.6);
    }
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
    List()->setItemDelegate(new ElideDelegate(List()));
    List()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List(), &QWidget::customContextMenuRequested, this, &CMainProcess::ShowContextMenu);
}

void CMainProcess::SetSources(ProcFs procFs, PackageVersionInfo versionInfo) {
    procFs_ = std::move(procFs);
    versionInfo_ = std::move(versionInfo);
}

void CMainProcess::SetUpList() {
    QStringList headings;
    for (const viewer_text::Column& column : viewer_text::kProcessColumns) {
        headings << QString::fromUtf8(column.heading);
    }
    List()->setColumnCount(headings.size());
    List()->setHeaderLabels(headings);
    for (int index = 0; index < headings.size(); ++index) {
        List()->setColumnWidth(index, viewer_text::kProcessColumns[index].width);
        List()->headerItem()->setTextAlignment(index, Qt::AlignLeft | Qt::AlignVCenter);
    }
    List()->setHeaderHidden(false);
    List()->header()->setSectionsClickable(false);
    List()->header()->setStretchLastSection(false);
    List()->setSortingEnabled(false);
    List()->setIconSize(QSize(16, 16));
    List()->setSelectionBehavior(QAbstractItemView::SelectRows);
    List()->setAllColumnsShowFocus(true);
    List()->setRootIsDecorated(true);
    List()->setItemsExpandable(true);
}

void CMainProcess::OnActivate() {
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
    if (CollectProcesses(sources, &entries)) {
        List()->setUpdatesEnabled(false);
        List()->clear();
        static const QIcon picture = ProcessPicture();
        QTreeWidgetItem* first = nullptr;
        for (const ProcessEntry& entry : entries) {
            auto* process = new QTreeWidgetItem(List());
            process->setText(0, Text(entry.name));
            process->setIcon(0, picture);
            if (first == nullptr) first = process;
            for (const ProcessDetail& detail : entry.details) {
                auto* row = new QTreeWidgetItem(process);
                row->setText(0, Text(detail.label));
                row->setText(1, Text(detail.value));
                if (detail.pathEllipsis) row->setData(1, kElideMiddleRole, true);
            }
            if (entry.hasVersionInfo) {
                process->setText(1, Text(entry.version.fileDescription));
                process->setText(2, Text(entry.version.productVersion));
                process->setText(3, Text(entry.version.companyName));
                process->setText(4, Text(entry.version.productName));
            }
        }
        List()->setFocus();
        if (first != nullptr) List()->setCurrentItem(first);
        List()->setUpdatesEnabled(true);
    }
    QApplication::restoreOverrideCursor();
}

void CMainProcess::TerminateSelected() {
    QTreeWidgetItem* row = List()->currentItem();
    if (row == nullptr || !row->isSelected() || row->parent() != nullptr) return;
    if (prompter_ == nullptr || row->childCount() == 0) return;
    const std::string processId = row->child(0)->text(1).toStdString();
    if (TerminateProcessConfirmed(processId, *prompter_, kill_) == TerminateOutcome::Terminated) {
        delete row;
    }
}

void CMainProcess::BuildContextMenu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("menu%1").arg(viewer_text::kProcessMenuId));
    QAction* remove = menu.addAction(QString::fromUtf8(viewer_text::kProcessMenuDelete));
    remove->setData(kCmdRemove);
}

void CMainProcess::ShowContextMenu(const QPoint&) {
    QMenu menu(List());
    BuildContextMenu(menu);
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen != nullptr && chosen->data().toInt() == kCmdRemove) TerminateSelected();
}

}  // namespace vellox
