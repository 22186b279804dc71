#include "pages/CMainNetstat.h"

#include <QHeaderView>
#include <algorithm>

#include "pages/CommandFlags.h"
#include "viewers/ViewerMessages.h"

namespace vellox {

// The worker's side: every call waits until the user-interface thread has
// done it, so a row is in the list before the walk goes on.
class CMainNetstat::Sink : public NetstatSink {
  public:
    explicit Sink(CMainNetstat* page) : page_(page) {}

    NetstatCommandStates GetCommandStates() override {
        NetstatCommandStates states;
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
            CommandEnableFlags& flags = CommandFlags();
            flags.refresh = states.refresh ? 1 : 0;
            flags.resolve = states.resolveHost ? 1 : 0;
            flags.connectedPc = states.establishedOnly ? 1 : 0;
            emit page_->CommandStatesChanged();
        });
    }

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
      sink_(std::make_unique<Sink>(this)) {
    setObjectName(QString::fromUtf8(viewer_text::kNetstatPageTitle));
    List()->setSortingEnabled(false);
    List()->setSelectionBehavior(QAbstractItemView::SelectRows);
    List()->hide();
    environment.prompter = &prompter_;
    source_ = std::make_unique<NetstatSource>(std::move(environment));
}

CMainNetstat::~CMainNetstat() {
    // A worker waiting for this thread is let go; the rest of its walk
    // touches neither the list nor the command states.
    calls_.CallOff();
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
    List()->header()->setSectionsClickable(false);
    List()->header()->setStretchLastSection(false);
}

void CMainNetstat::OnActivate() {
    if (initialised_) return;
    initialised_ = true;
    SetUpList();
    List()->show();
    Refresh(ResolveHostNames != 0, EstablishedOnly != 0);
}

void CMainNetstat::Refresh(bool resolveHostNames, bool establishedOnly) {
    ReapWorkers();
    source_->SetFlags(resolveHostNames, establishedOnly);
    List()->clear();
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
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                          [](const Worker& worker) { return !*worker.finished; }));
}

void CMainNetstat::OnWorkerFinished() {
    ReapWorkers();
    FitColumns();
    emit WorkerFinished();
}

void CMainNetstat::ReapWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->finished) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CMainNetstat::InsertRow(const NetstatRow& row) {
    auto* item = new QTreeWidgetItem(List());
    item->setText(0, QString::fromStdString(row.protocol));
    item->setText(1, QString::fromStdString(row.localAddress));
    item->setText(2, QString::fromStdString(row.remoteAddress));
    item->setText(3, QString::fromStdString(row.state));
    item->setText(4, QString::fromStdString(row.owner));
    if (!row.ownerTip.empty()) item->setToolTip(4, QString::fromStdString(row.ownerTip));
}

}  // namespace vellox
