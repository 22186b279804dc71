#pragma once
// The Network page: the log window that collects every line of the monitor,
// with its copy, select and clear commands.
#include <QListView>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "pages/CMainPage.h"
#include "pages/LogLineModel.h"

class QMenu;

namespace vellox {

// Identifiers of the log window's context menu.
enum NetworkMenuCommand : int {
    kCmdCopyTime = 1,
    kCmdCopyHackerIp = 3,
    kCmdCopyHackerDns = 4,
    kCmdCopyPorts = 7,
    kCmdCopy = 40013,
    kCmdCopyAll = 40014,
    kCmdSelectAll = 40015,
    kCmdClearLog = 40018,
};

class CMainNetwork : public CMainPage {
    Q_OBJECT
  public:
    explicit CMainNetwork(QWidget* parent = nullptr);

    QListView* Log() const { return log_; }

    void AddLine(const QString& line);
    // Appends lines in one step (the monitor's lines come in batches).
    void AddLines(const QStringList& lines);
    int LineCount() const { return model_->Count(); }
    QString LineText(int index) const;
    // Makes line `index` the top visible one.
    void SetTopIndex(int index);
    void ClearLog();

    // Fills `menu` as the context menu shows it for the current selection;
    // each action carries its command identifier as data.
    void BuildContextMenu(QMenu& menu) const;
    // Carries out one command of the context menu.
    void RunCommand(int command);

    // Called after every ClearLog (the mail report starts over from there).
    void SetClearedHook(std::function<void()> hook) { clearedHook_ = std::move(hook); }
    // At most `lines` lines (0: no limit); past it the oldest records go.
    void SetLineLimit(int lines) { model_->SetLimit(lines); }
    void SetDropHook(std::function<std::size_t(const LogDrop&)> hook) {
        model_->SetDropHook(std::move(hook));
    }

  private:
    void ShowContextMenu(const QPoint& position);
    std::vector<int> SelectedRows() const;
    std::vector<std::string> LinesAt(const std::vector<int>& rows) const;
    void CopyToClipboard(const std::string& text) const;

    LogLineModel* model_;
    QListView* log_;
    std::function<void()> clearedHook_;
};

}  // namespace vellox
