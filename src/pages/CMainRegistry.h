#pragma once
// The Registry page of the main sheet: the registry monitor's snapshot as a
// two-column tree (one group row per watched item, its entries below), the
// once-a-second check, and the Delete command on a selected entry. Reading,
// comparing, asking and undoing are the monitor's; the page only wires them.
#include <QString>
#include <functional>

#include "pages/CTreeListPage.h"
#include "regmon/RegMonitor.h"

class QLabel;
class QListWidget;
class QTimerEvent;
class QTreeWidgetItem;

namespace vellox {

class KeyStore;
class Prompter;

class CMainRegistry : public CTreeListPage, public RegMonitorView {
    Q_OBJECT
  public:
    // Rows' pictures, by index in the page's image list.
    enum Image : int { kImageEmpty = 0, kImageRegistry = 1, kImageEntry = 2, kImageFile = 3 };
    static constexpr int kTimerPeriodMs = 1000;
    // How long a change event waits for the rest of its writer's burst.
    static constexpr int kEventSettleMs = 20;
    static constexpr int kMenuId = 159;
    static constexpr int kCmdDelete = 40046;

    // The monitor loads its watch list here; questions and messages go
    // through `prompter`.
    CMainRegistry(KeyStore& store, Prompter& prompter, QWidget* parent = nullptr);
    ~CMainRegistry() override;

    // The first activation builds the page: timer, columns, the switch, the
    // first reading and the tree.
    void OnActivate() override;
    bool Initialized() const { return initialized_; }

    // The main window's Remove command: deletes the selected entry.
    void DeleteEntry();
    // Opens the Delete menu for the selected entry at `globalPos`.
    void ShowContextMenu(const QPoint& globalPos);

    // RegMonitorView: answers the user accepted.
    void AddEntryRow(const std::string& item, const std::string& entry,
                     const std::string& value) override;
    void SetEntryValue(const std::string& item, const std::string& entry,
                       const std::string& value) override;
    // A refused change the system kept: its row says so.
    void ShowKeptEntry(const std::string& item, const std::string& entry,
                       const std::string& value) override;
    void RemoveEntryRow(const std::string& item, const std::string& entry) override;
    // The check's questions above the tree while they are put, the one
    // being asked marked; hidden when none waits.
    void ShowPendingQuestions(const std::vector<std::string>& questions,
                              std::size_t current) override;
    QListWidget* PendingList() const { return pendingList_; }

    // Where lines for the log window go (changes a package made, taken
    // without a question).
    void SetLogLine(std::function<void(const QString&)> logLine) { logLine_ = std::move(logLine); }

    CRegMonitor& Monitor() { return monitor_; }
    bool TimerRunning() const { return timerId_ != 0; }
    // The image a row was given (-1 for none).
    static int RowImage(const QTreeWidgetItem* row);

  protected:
    void timerEvent(QTimerEvent* event) override;
    // Cell tips: the whole text of a cell that does not fit its column.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Starts the check timer; the timer's identifier, 0 when none can be had.
    virtual int StartCheckTimer(int periodMs);

  private:
    void InitPage();
    void FillTree();
    QTreeWidgetItem* FindGroupRow(const QString& item) const;
    // The entry row `name` of a group; null when it has none.
    QTreeWidgetItem* FindEntryRow(QTreeWidgetItem* group, const QString& name) const;
    QTreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& text);
    void SetImage(QTreeWidgetItem* row, int image);
    void AddPlaceholder(QTreeWidgetItem* group);
    // The selected row when it is an entry that may be deleted, else null.
    QTreeWidgetItem* DeletableSelection() const;
    void StopTimer();

    Prompter& prompter_;
    CRegMonitor monitor_;
    QLabel* pendingTitle_;
    QListWidget* pendingList_;
    std::function<void(const QString&)> logLine_;
    int timerId_ = 0;
    bool initialized_ = false;
    bool deleting_ = false;
};

}  // namespace vellox
