#pragma once
// The Netstat page of the main sheet: the TCP connections and UDP listeners,
// IPv4 and IPv6, with their owning processes and, for listeners, who can
// reach them. Every refresh runs on a worker thread of its own, which hands
// the rows to the list one by one; the headers sort; the page may refresh
// itself every two seconds.
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pages/CTreeListPage.h"
#include "pages/UiThreadCalls.h"
#include "platform/SettingsStore.h"
#include "viewers/NetstatSource.h"

namespace vellox {

class CMainNetstat : public CTreeListPage {
    Q_OBJECT
  public:
    // Starts the agent now; its failures are shown through `prompter`.
    explicit CMainNetstat(QWidget* parent = nullptr, Prompter* prompter = nullptr);
    // The same with another agent or name look-up (its prompter is shown on
    // the user-interface thread whichever thread asks).
    CMainNetstat(QWidget* parent, NetstatEnvironment environment);
    ~CMainNetstat() override;

    // The first activation sets up the columns, shows the list and starts
    // the first refresh with the main window's two toggles.
    void OnActivate() override;

    // Stores both flags, empties the list and starts a worker that fills it.
    void Refresh(bool resolveHostNames, bool establishedOnly);
    // The main window's name for Refresh.
    void Reload(bool resolveHostNames, bool establishedOnly) {
        Refresh(resolveHostNames, establishedOnly);
    }

    // Where the page reads NetstatAutoRefresh (the main window's profile);
    // without one the page never refreshes by itself.
    void SetSettings(const SettingsStore* settings) { settings_ = settings; }
    // What the timer does every two seconds while the page is shown: when
    // the profile's NetstatAutoRefresh is not 0 and no refresh runs, reads
    // the tables again in the background and swaps the rows in at once,
    // keeping the selected row and the scroll position.
    void AutoRefreshTick();
    // The same without looking at the profile or whether the page is shown.
    void RefreshInPlace();

    bool IsBusy() const { return source_->IsBusy(); }
    // Workers started whose end the page has not yet taken in (a refused one
    // ends at once); 0 once the last one's rows are all in the list.
    int RunningWorkers() const;
    NetstatSource& Source() { return *source_; }

  protected:
    // Coming into view (another page was in front, or the window was in the
    // tray) the rows are read again in place: what the start-up read while
    // nobody looked is old by then.
    void showEvent(QShowEvent* event) override;

  signals:
    // The worker changed the Refresh, Resolve host or Connected PC states.
    void CommandStatesChanged();
    // A worker has finished (on the user-interface thread).
    void WorkerFinished();

  private slots:
    void OnWorkerFinished();

  private:
    class Sink;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void SetUpList();
    void StartWorker();
    void ReapWorkers();
    void InsertRow(const NetstatRow& row);
    QTreeWidgetItem* AddItem(const NetstatRow& row);
    // Puts the rows a background refresh gathered in place of the old ones.
    void SwapInGatheredRows();
    // An empty list says that it is empty, not broken.
    void ShowWhetherEmpty();

    UiThreadCalls calls_;
    UiThreadPrompter prompter_;
    std::unique_ptr<NetstatSource> source_;
    std::unique_ptr<Sink> sink_;
    std::vector<Worker> workers_;
    bool initialised_ = false;
    const SettingsStore* settings_ = nullptr;
    QTimer autoRefresh_;
    QLabel* emptyNote_;
    // While a background refresh runs its rows wait here, not in the list.
    bool inPlace_ = false;
    std::vector<NetstatRow> gathered_;
};

}  // namespace vellox
