#include "pages/CMainNetstat.h"

#include <QCollator>
#include <QHeaderView>
#include <QScrollBar>

#include "pages/CommandFlags.h"
#include "platform/ProfileNames.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

namespace {

// How often the page refreshes itself when the profile asks for it.
constexpr int kAutoRefreshMs = 2000;

// Rows sort by their texts, numbers in them by value ("10.0.0.9" before
// "10.0.0.10", port 22 before 8080).
class NetstatItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override {
        static const QCollator collator = [] {
            QCollator numeric;
            numeric.setNumericMode(true);
            numeric.setCaseSensitivity(Qt::CaseInsensitive);
            return numeric;
        }();
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        return collator.compare(text(column), other.text(column)) < 0;
    }
};

// What tells one row from the others across refreshes.
QString RowKey(const QTreeWidgetItem& item) {
    return item.text(0) + QLatin1Char('|') + item.text(1) + QLatin1Char('|') + item.text(2);
}

}  // namespace

// The worker's side: every call waits until the user-interface thread has
// done it, so a row is in the list before the walk goes on.
class CMainNetstat::Sink : public NetstatSink {
  public:
    explicit Sink(CMainNetstat* page) : page_(page) {}

    NetstatCommandStates GetCommandStates() override {
        NetstatCommandStates states;
        // Capturing the local by reference relies on Call not returning while the lambda may still
        // run.
        page_->calls_.Call([&] {
            const CommandEnableFlags& flags = CommandFlags();
            states.refresh = flags.refresh != 0;
            states.resolveHost = flags.resolve != 0;
            states.establishedOnly = flags.connectedPc != 0;
        });
        return states;
    }

    void SetCommandStates(const NetstatCommandStates& states) override {
        page_->calls_.Call([&] {
            // A refresh in the background leaves the toolbar alone: every two
            // seconds its buttons would blink.
            if (page_->inPlace_) return;
            CommandEnableFlags& flags = CommandFlags();
            flags.refresh = states.refresh ? 1 : 0;
            flags.resolve = states.resolveHost ? 1 : 0;
            flags.connectedPc = states.establishedOnly ? 1 : 0;
            emit page_->CommandStatesChanged();
        });
    }

    // The number passed first is ignored; rows are appended in the order they arrive.
    void InsertRow(int, const NetstatRow& row) override {
        page_->calls_.Call([&] { page_->InsertRow(row); });
    }

  private:
    CMainNetstat* page_;
};

CMainNetstat::CMainNetstat(QWidget* parent, Prompter* prompter)
    : CMainNetstat(parent, [prompter] {
          NetstatEnvironment environment;
          environment.prompter = prompter;
          return environment;
      }()) {}

CMainNetstat::CMainNetstat(QWidget* parent, NetstatEnvironment environment)
    : CTreeListPage(1051, parent),
      prompter_(environment.prompter, &calls_),
      sink_(std::make_unique<Sink>(this)),
      emptyNote_(new QLabel(QString::fromUtf8(viewer_text::kNoSockets), List()->viewport())) {
    emptyNote_->setObjectName(QStringLiteral("emptyNote"));
    emptyNote_->setEnabled(false);  // drawn in the palette's grey
    emptyNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyNote_->move(8, 8);
    emptyNote_->hide();
    setObjectName(QString::fromUtf8(viewer_text::kNetstatPageTitle));
    List()->setSortingEnabled(false);
    List()->setSelectionBehavior(QAbstractItemView::SelectRows);
    List()->hide();
    environment.prompter = &prompter_;
    source_ = std::make_unique<NetstatSource>(std::move(environment));
    autoRefresh_.setInterval(kAutoRefreshMs);
    connect(&autoRefresh_, &QTimer::timeout, this, &CMainNetstat::AutoRefreshTick);
}

CMainNetstat::~CMainNetstat() {
    // A worker waiting for this thread is let go; the rest of its walk
    // touches neither the list nor the command states.
    calls_.CallOff();
    // This has to come after CallOff, or a worker waiting for this thread would block the join for
    // good. An unjoined std::thread would end the program when destroyed.
    for (Worker& worker : workers_) worker.thread.join();
}

void CMainNetstat::SetUpList() {
    QStringList headings;
    for (const viewer_text::Column& column : viewer_text::kNetstatColumns) {
        headings << QString::fromUtf8(column.heading);
    }
    List()->setColumnCount(headings.size());
    List()->setHeaderLabels(headings);
    for (int index = 0; index < headings.size(); ++index) {
        List()->setColumnWidth(index, viewer_text::kNetstatColumns[index].width);
        List()->headerItem()->setTextAlignment(index, Qt::AlignLeft | Qt::AlignVCenter);
    }
    List()->setHeaderHidden(false);
    EnableHeaderSorting();
    List()->header()->setStretchLastSection(false);
}

void CMainNetstat::OnActivate() {
    if (initialised_) return;
    initialised_ = true;
    SetUpList();
    List()->show();
    Refresh(ResolveHostNames != 0, EstablishedOnly != 0);
    autoRefresh_.start();
}

void CMainNetstat::Refresh(bool resolveHostNames, bool establishedOnly) {
    ReapWorkers();
    source_->SetFlags(resolveHostNames, establishedOnly);
    List()->clear();
    // A background refresh that still runs goes on into the emptied list.
    inPlace_ = false;
    gathered_.clear();
    emptyNote_->hide();
    StartWorker();
}

void CMainNetstat::showEvent(QShowEvent* event) {
    CTreeListPage::showEvent(event);
    if (initialised_) RefreshInPlace();
}

void CMainNetstat::ShowWhetherEmpty() {
    const bool empty = List()->topLevelItemCount() == 0 && RunningWorkers() == 0;
    if (empty) emptyNote_->adjustSize();
    emptyNote_->setVisible(empty);
}

void CMainNetstat::AutoRefreshTick() {
    if (!isVisible() || settings_ == nullptr) return;
    if (settings_->GetProfileInt(profile::kSettings, profile::kNetstatAutoRefresh,
                                 profile::defaults::kNetstatAutoRefresh) == 0) {
        return;
    }
    RefreshInPlace();
}

void CMainNetstat::RefreshInPlace() {
    ReapWorkers();
    // A refresh that runs (the user's or the last tick's) is not doubled;
    // a page that is not ready says so when the user asks, not every tick.
    if (RunningWorkers() > 0 || !source_->IsReady()) return;
    inPlace_ = true;
    gathered_.clear();
    StartWorker();
}

void CMainNetstat::StartWorker() {
    // A worker started while another runs ends at once; the running one
    // goes on adding its rows to the emptied list.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, finished] {
        source_->RunRefresh(*sink_);
        finished->store(true);
        QMetaObject::invokeMethod(this, "OnWorkerFinished", Qt::QueuedConnection);
    });
    workers_.push_back({std::move(thread), finished});
}

int CMainNetstat::RunningWorkers() const {
    // A finished worker stays until OnWorkerFinished reaps it: a background
    // refresh's rows go into the list only then.
    return static_cast<int>(workers_.size());
}

void CMainNetstat::OnWorkerFinished() {
    ReapWorkers();
    if (inPlace_ && RunningWorkers() == 0) {
        SwapInGatheredRows();
    } else {
        SortAgain();
    }
    FitColumns();
    ShowWhetherEmpty();
    DumpRowsIfAsked();
    emit WorkerFinished();
}

void CMainNetstat::SwapInGatheredRows() {
    inPlace_ = false;
    const QTreeWidgetItem* current = List()->currentItem();
    const QString selected =
        current != nullptr && current->isSelected() ? RowKey(*current) : QString();
    const int top = List()->verticalScrollBar()->value();
    const int left = List()->horizontalScrollBar()->value();
    List()->setUpdatesEnabled(false);
    List()->clear();
    for (const NetstatRow& row : gathered_) AddItem(row);
    gathered_.clear();
    SortAgain();
    if (!selected.isEmpty()) {
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = List()->topLevelItem(i);
            if (RowKey(*item) != selected) continue;
            List()->setCurrentItem(item);
            break;
        }
    }
    List()->verticalScrollBar()->setValue(top);
    List()->horizontalScrollBar()->setValue(left);
    List()->setUpdatesEnabled(true);
}

void CMainNetstat::ReapWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->finished) {
            // The set flag means the walk is over, so the join waits just for the thread's last
            // call.
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CMainNetstat::InsertRow(const NetstatRow& row) {
    if (inPlace_) {
        gathered_.push_back(row);
    } else {
        AddItem(row);
    }
}

QTreeWidgetItem* CMainNetstat::AddItem(const NetstatRow& row) {
    auto* item = new NetstatItem(List());
    item->setText(0, QString::fromStdString(row.protocol));
    item->setText(1, QString::fromStdString(row.localAddress));
    item->setText(2, QString::fromStdString(row.remoteAddress));
    item->setText(3, QString::fromStdString(row.state));
    item->setText(4, QString::fromStdString(row.owner));
    if (!row.ownerTip.empty()) item->setToolTip(4, QString::fromStdString(row.ownerTip));
    if (!row.localTip.empty()) item->setToolTip(1, QString::fromStdString(row.localTip));
    // What the whole network can reach stands out.
    if (row.reach == ListenerReach::AllAddresses) {
        QFont bold = item->font(1);
        bold.setBold(true);
        item->setFont(1, bold);
    }
    return item;
}

}  // namespace vellox
