/*
 * Shows the registry monitor's snapshot as a tree and keeps the rows in step with what the monitor
 * reports back. The first activation reads the initial state, fills the tree and only then starts
 * the check timer. After that, timer ticks and kernel change events both lead to the monitor's
 * Check, and the monitor calls the view methods here to add, change or remove rows. Rows are found
 * again by their shown text, so the names passed in must equal what the tree displays. Questions
 * can run the event loop, so deleting_ keeps a row alive while Delete still holds a pointer to it.
 */
#include "pages/CMainRegistry.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pages/PlainText.h"
#include "pages/RegistryImages.h"
#include "platform/ProfileNames.h"
#include "platform/Prompter.h"
#include "platform/SettingsStore.h"
#include "regmon/RegistryMonitorSwitch.h"
#include "regmon/StartupPlaces.h"
#include "report/EventOutputs.h"

namespace vellox {

namespace {

constexpr int kListId = 346;
constexpr char kNoTimers[] = "No timers are available.  Auto-update will be disabled.";
constexpr char kPlaceholderText[] = "empty...";
constexpr int kKeyColumnWidth = 170;
constexpr int kValueColumnWidth = 300;
// Row data: the image index, and the mark that tells the placeholder from
// an entry that happens to be called "empty...".
constexpr int kImageRole = Qt::UserRole;
constexpr int kPlaceholderRole = Qt::UserRole + 1;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Accepts null, so callers can pass child(0) of a group without first checking that it has
// children.
bool IsPlaceholder(const QTreeWidgetItem* row) {
    return row != nullptr && row->data(0, kPlaceholderRole).toBool();
}

}  // namespace

CMainRegistry::CMainRegistry(KeyStore& store, Prompter& prompter, QWidget* parent)
    : CTreeListPage(kListId, parent), prompter_(prompter), monitor_(store, prompter) {
    setObjectName(QStringLiteral("dialog162"));
    QTreeWidget* tree = List();
    // Hidden until the first activation has filled it.
    tree->hide();
    tree->setColumnCount(2);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal carries a point in widget coordinates while ShowContextMenu wants a screen point,
    // so the cursor's position is used instead.
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this] { ShowContextMenu(QCursor::pos()); });
    tree->viewport()->installEventFilter(this);
    // Every answered question also goes to the event outputs the Options name;
    // what was taken without one is told in the log window.
    monitor_.SetAnswerSink([this](const GuardAnswer& answer) {
        PublishGuardEvent(
            GuardEventFor(answer.question, answer.item, answer.entry, answer.outcome));
        // logLine_ is looked up when an answer arrives, not here, so SetLogLine may be called
        // after construction; until then notes are dropped.
        if (!answer.note.empty() && logLine_) logLine_(Text(answer.note));
    });
    // The questions a check has waiting, above the tree.
    pendingTitle_ = new QLabel(this);
    pendingTitle_->setObjectName(QStringLiteral("pendingTitle"));
    pendingList_ = new QListWidget(this);
    pendingList_->setObjectName(QStringLiteral("pendingQuestions"));
    pendingList_->setSelectionMode(QAbstractItemView::NoSelection);
    pendingList_->setMaximumHeight(pendingList_->fontMetrics().height() * 6);
    // Relies on the base page having a QVBoxLayout, as the cast is not checked. Inserting at 0 and
    // then at 1 puts the title first, the list second and whatever the layout already held below
    // them.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(0, pendingTitle_);
    column->insertWidget(1, pendingList_);
    pendingTitle_->hide();
    pendingList_->hide();
}

// Rebuilds the whole list on each call; `current` counts from 0 while the texts count from 1. With
// three questions and current = 1 the title says 3 waiting and question 2 open, and the rows read
// "answered", "asked now" and "waiting". An empty list hides both widgets.
void CMainRegistry::ShowPendingQuestions(const std::vector<std::string>& questions,
                                         std::size_t current) {
    pendingList_->clear();
    const bool any = !questions.empty();
    pendingTitle_->setVisible(any);
    pendingList_->setVisible(any);
    if (!any) return;
    pendingTitle_->setText(QStringLiteral("Changes waiting for an answer: %1 (question %2 is open)")
                               .arg(questions.size())
                               .arg(current + 1));
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const QString mark = i < current    ? QStringLiteral("answered")
                             : i == current ? QStringLiteral("asked now")
                                            : QStringLiteral("waiting");
        // Constructed with the list as its parent, the row is appended at once and owned by it, so
        // the next clear() frees it.
        auto* row = new QListWidgetItem(QStringLiteral("%1 of %2 (%3): %4")
                                            .arg(i + 1)
                                            .arg(questions.size())
                                            .arg(mark, Text(questions[i])),
                                        pendingList_);
        if (i == current) {
            QFont bold = row->font();
            bold.setBold(true);
            row->setFont(bold);
        }
    }
}

// The monitor is a member and so outlives this body, while logLine_ and the other members declared
// after it are destroyed first. Taking the view away here keeps the monitor from calling into a
// half-destroyed page.
CMainRegistry::~CMainRegistry() {
    StopTimer();
    monitor_.SetView(nullptr);
}

void CMainRegistry::OnActivate() {
    if (!initialized_) InitPage();
}

int CMainRegistry::StartCheckTimer(int periodMs) { return startTimer(periodMs); }

void CMainRegistry::InitPage() {
    // Set before anything else because the first reading may open a box that runs the event loop;
    // a second activation in that time would otherwise build the page twice.
    initialized_ = true;
    QTreeWidget* tree = List();
    tree->setHeaderLabels({QStringLiteral("Key/Parameter"), QStringLiteral("Value")});
    // These widths last only until FillTree, whose FitColumns call sizes both columns to their
    // texts.
    tree->setColumnWidth(0, kKeyColumnWidth);
    tree->setColumnWidth(1, kValueColumnWidth);
    tree->setIconSize(QSize(16, 16));

    ReadRegistryMonitorSwitch(Profile());
    // Until FillTree has run there are no group rows, so a row callback that arrives during the
    // first reading finds no group and returns; FillTree then shows the state as read.
    monitor_.SetView(this);
    monitor_.ReadInitialState();
    // A change the kernel tells of is checked at once, after the rest of
    // its writer's burst; the timer stays as the safety net.
    if (const int fd = monitor_.ChangeEventFd(); fd >= 0) {
        auto* changes = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(changes, &QSocketNotifier::activated, this, [this] {
            if (!monitor_.TakeChangeEvents()) return;
            // With the page as context, a pending call is dropped if the page is destroyed within
            // the delay.
            QTimer::singleShot(kEventSettleMs, this, [this] {
                // timerId_ doubles as the mark that checking is allowed: it is 0 until the tree is
                // filled, after StopTimer, and when no timer could be had. A change event in any
                // of these states starts no check.
                if (timerId_ != 0) monitor_.Check();
            });
        });
    }
    FillTree();
    // Only now: a box of the first reading runs the event loop, and a tick
    // then would check against a half-read state.
    timerId_ = StartCheckTimer(kTimerPeriodMs);
    // The page stays usable without a timer: the tree is still shown below, but neither ticks nor
    // change events lead to a check.
    if (timerId_ == 0) {
        prompter_.Show(kNoTimers, profile::kAppTitle, PromptButtons::Ok, PromptIcon::None);
    }

    tree->setHeaderHidden(false);
    tree->header()->setSectionsClickable(false);
    tree->header()->setSectionsMovable(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    // The selection stays visible while the focus is elsewhere.
    QPalette palette = tree->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    }
    tree->setPalette(palette);
    tree->show();
}

// ---------------------------------------------------------------- rows

QTreeWidgetItem* CMainRegistry::AddRow(QTreeWidgetItem* parent, const QString& text) {
    auto* row = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(List());
    row->setText(0, text);
    // -1 stands for no picture. Placeholder rows keep it, since AddPlaceholder sets no image.
    row->setData(0, kImageRole, -1);
    return row;
}

// The number is stored beside the icon because RowImage answers from the row data and could not
// tell the number from the icon.
void CMainRegistry::SetImage(QTreeWidgetItem* row, int image) {
    row->setData(0, kImageRole, image);
    row->setIcon(0, RegistryImage(image));
}

int CMainRegistry::RowImage(const QTreeWidgetItem* row) {
    return row == nullptr ? -1 : row->data(0, kImageRole).toInt();
}

void CMainRegistry::AddPlaceholder(QTreeWidgetItem* group) {
    QTreeWidgetItem* row = AddRow(group, QString::fromLatin1(kPlaceholderText));
    row->setData(0, kPlaceholderRole, true);
}

// Appends to the tree without clearing it, so it must run just once, as InitPage does. Index i
// means the same item in the snapshot and in the watch list.
void CMainRegistry::FillTree() {
    const std::span<const CWatchState> states = std::as_const(monitor_).Snapshot();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const CWatchState& state = states[i];
        // An item that a reading error kept from being read still gets its
        // group, under its watch-list name, so later answers find it.
        const CWatchEntry& watched = monitor_.WatchEntry(static_cast<int>(i));
        const bool read = !state.name.empty();
        QTreeWidgetItem* group = AddRow(nullptr, Text(read ? state.name : watched.name));
        group->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // A file item whose file could not be read has no kind in its state;
        // files read line by line are text files too.
        const bool file = state.kind == kKindFileTx || watched.kind == kKindFileTx ||
                          watched.kind == kKindLineFiles;
        SetImage(group, file ? kImageFile : kImageRegistry);
        if (state.count == 0) {
            AddPlaceholder(group);
            continue;
        }
        // Names and values are parallel: slot j of both belongs to one entry, and only the first
        // `count` slots are read.
        for (std::uint32_t j = 0; j < state.count; ++j) {
            QTreeWidgetItem* row = AddRow(group, Text(state.entryNames[j]));
            row->setText(1, Text(ShownValue(state.entryValues[j])));
            SetImage(row, kImageEntry);
        }
    }
    // Besides sizing the columns this marks them as fitted, and from then on the base class fits
    // them again when the viewport is resized. That matters because the tree is still hidden here.
    FitColumns();
}

// Exact match on the shown name; of two groups with the same name the first is returned.
QTreeWidgetItem* CMainRegistry::FindGroupRow(const QString& item) const {
    QTreeWidget* tree = List();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        if (group->text(0) == item) return group;
    }
    return nullptr;
}

// Looks for no existing row of the same name, so the caller must report an entry as added only
// once. An unknown item is ignored.
void CMainRegistry::AddEntryRow(const std::string& item, const std::string& entry,
                                const std::string& value) {
    QTreeWidgetItem* group = FindGroupRow(Text(item));
    if (group == nullptr) return;
    QTreeWidgetItem* row = AddRow(group, Text(entry));
    row->setText(1, Text(ShownValue(value)));
    SetImage(row, kImageEntry);
    // Rows are appended, so a placeholder can only be child 0. It goes after the new row is in, so
    // the group is never without a child.
    if (IsPlaceholder(group->child(0))) delete group->child(0);
}

QTreeWidgetItem* CMainRegistry::FindEntryRow(QTreeWidgetItem* group, const QString& name) const {
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* row = group->child(i);
        if (!IsPlaceholder(row) && row->text(0) == name) return row;
    }
    return nullptr;
}

// Changes an existing row only; an unknown item or entry is ignored, not added. The whole cell
// text is replaced, so an earlier "[kept, not accepted]" note disappears with it.
void CMainRegistry::SetEntryValue(const std::string& item, const std::string& entry,
                                  const std::string& value) {
    QTreeWidgetItem* group = FindGroupRow(Text(item));
    QTreeWidgetItem* row = group == nullptr ? nullptr : FindEntryRow(group, Text(entry));
    if (row == nullptr) return;
    row->setText(1, Text(ShownValue(value)));
    SetImage(row, kImageEntry);
}

// Unlike SetEntryValue it adds the row when there is none, because the kept change may be a new
// entry. A shown value "abc" becomes "abc  [kept, not accepted]".
void CMainRegistry::ShowKeptEntry(const std::string& item, const std::string& entry,
                                  const std::string& value) {
    QTreeWidgetItem* group = FindGroupRow(Text(item));
    if (group == nullptr) return;
    const QString shown = Text(ShownValue(value)) + QStringLiteral("  [kept, not accepted]");
    if (QTreeWidgetItem* row = FindEntryRow(group, Text(entry))) {
        row->setText(1, shown);
        return;
    }
    QTreeWidgetItem* row = AddRow(group, Text(entry));
    row->setText(1, shown);
    SetImage(row, kImageEntry);
    if (IsPlaceholder(group->child(0))) delete group->child(0);
}

void CMainRegistry::RemoveEntryRow(const std::string& item, const std::string& entry) {
    QTreeWidgetItem* group = FindGroupRow(Text(item));
    QTreeWidgetItem* row = group == nullptr ? nullptr : FindEntryRow(group, Text(entry));
    if (row == nullptr) return;
    // Delete's question may hold this very row: hidden then, not freed.
    if (deleting_) {
        row->setHidden(true);
        return;
    }
    // Deleting an item also takes it out of its parent, so the child count below no longer
    // includes it.
    delete row;
    if (group->childCount() == 0) AddPlaceholder(group);
}

// ---------------------------------------------------------------- Delete

QTreeWidgetItem* CMainRegistry::DeletableSelection() const {
    const QList<QTreeWidgetItem*> selected = List()->selectedItems();
    if (selected.isEmpty()) return nullptr;
    QTreeWidgetItem* row = selected.first();
    // A row without a parent is a group, and neither a group nor a placeholder stands for an entry
    // that could be deleted.
    if (row->parent() == nullptr || IsPlaceholder(row)) return nullptr;
    return row;
}

void CMainRegistry::ShowContextMenu(const QPoint& globalPos) {
    if (DeletableSelection() == nullptr) return;
    QMenu menu(List());
    menu.setObjectName(QStringLiteral("menu%1").arg(kMenuId));
    menu.addAction(QStringLiteral("&Delete"))->setData(kCmdDelete);
    // exec runs an event loop in which rows may change, so no row pointer is kept across it;
    // DeleteEntry asks for the selection again. It returns null when the menu is dismissed.
    QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr && chosen->data().toInt() == kCmdDelete) DeleteEntry();
}

void CMainRegistry::DeleteEntry() {
    QTreeWidgetItem* row = DeletableSelection();
    // deleting_ also stops a second Delete that is started from within the first one's question.
    if (row == nullptr || deleting_) return;
    QTreeWidgetItem* group = row->parent();
    // The question runs a modal loop; ticks in it may add rows, never remove one.
    deleting_ = true;
    const bool deleted =
        monitor_.DeleteEntry(group->text(0).toStdString(), row->text(0).toStdString(), true);
    deleting_ = false;
    if (!deleted) return;
    // Still a valid pointer, since RemoveEntryRow only hides rows while deleting_ is set.
    delete row;
    if (group->childCount() == 0) AddPlaceholder(group);
}

// ---------------------------------------------------------------- timer, close, tips

void CMainRegistry::timerEvent(QTimerEvent* event) {
    CTreeListPage::timerEvent(event);
    // The timer's identifier is not compared, so any further startTimer on this page would trigger
    // checks as well.
    monitor_.Check();
}

// May be called repeatedly, as closing and then destroying the page does. Resetting the identifier
// also blocks checks from change events still waiting out their delay.
void CMainRegistry::StopTimer() {
    if (timerId_ == 0) return;
    killTimer(timerId_);
    timerId_ = 0;
}

void CMainRegistry::closeEvent(QCloseEvent* event) {
    StopTimer();
    CTreeListPage::closeEvent(event);
}

bool CMainRegistry::eventFilter(QObject* watched, QEvent* event) {
    QTreeWidget* tree = List();
    if (watched == tree->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = tree->indexAt(help->pos());
        // Off the rows the index is invalid and gives an empty text; isValid below then sends it
        // to hideText.
        const QString text = index.data().toString();
        const QRect cell = tree->visualRect(index);
        // The width the cell would need, in pixels. A 150-pixel text with a 16-pixel icon needs
        // 150 + 8 + 16 + 4 = 178 and gets a tip in a 170-pixel cell; without the icon it needs 158
        // and gets none.
        int needed = tree->fontMetrics().horizontalAdvance(text) + 8;
        if (!index.data(Qt::DecorationRole).isNull()) needed += tree->iconSize().width() + 4;
        if (index.isValid() && needed > cell.width()) {
            QToolTip::showText(help->globalPos(), PlainToolTip(text), tree->viewport(), cell);
        } else {
            QToolTip::hideText();
        }
        // Consumes the event, so the tree's own tip handling does not run after this one.
        return true;
    }
    // Other events must reach the base class, whose filter refits the columns on a resize.
    return CTreeListPage::eventFilter(watched, event);
}

}  // namespace vellox
