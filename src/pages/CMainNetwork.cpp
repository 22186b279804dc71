/*
 * Shows the monitor's lines in a list view over LogLineModel and copies parts of them to the
 * clipboard. ShowContextMenu has BuildContextMenu fill a menu from the current selection, then
 * hands the chosen action's number to RunCommand, which reads the selection afresh. Copies of
 * whole lines go through SelectedRows or a run of row numbers, then LinesAt, which caps them at
 * kCopyLineLimit; the line-specific commands are offered for exactly one selected row and take a
 * field of its text.
 */
#include "pages/CMainNetwork.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <algorithm>

#include "pages/CommandFlags.h"
#include "pages/LogText.h"

namespace vellox {

namespace {

constexpr int kLogWindowId = 1000;

// The line-specific commands: the first marker a line contains decides.
struct LineCommand {
    const char* marker;
    int command;
    const char* text;
};
// Order counts: a line with both "Time" and "Ports" gets the time command alone. Entries with the
// same marker form a group and are offered together.
constexpr LineCommand kLineCommands[] = {
    {"Time", kCmdCopyTime, "Copy date/&time"},
    {"Hacker IP", kCmdCopyHackerIp, "Copy h&acker IP"},
    {"Hacker IP", kCmdCopyHackerDns, "Copy ha&cker DNS"},
    {"Ports", kCmdCopyPorts, "Copy &ports"},
};

void AddCommand(QMenu& menu, int command, const char* text, bool enabled = true) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setData(command);
    action->setEnabled(enabled);
}

}  // namespace

CMainNetwork::CMainNetwork(QWidget* parent)
    : CMainPage(kLogWindowId, parent), model_(new LogLineModel(this)), log_(new QListView(this)) {
    log_->setModel(model_);
    log_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every line has the same height: the view need not measure each one.
    log_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setUniformItemSizes(true);
    log_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log_, &QWidget::customContextMenuRequested, this, &CMainNetwork::ShowContextMenu);
    SetList(log_);
    // The page is ready: the main window may offer its Clear command.
    CommandFlags().clear = 1;
}

void CMainNetwork::AddLine(const QString& line) { model_->Append(QStringList{line}); }

void CMainNetwork::AddLines(const QStringList& lines) { model_->Append(lines); }

QString CMainNetwork::LineText(int index) const { return model_->Line(index); }

void CMainNetwork::SetTopIndex(int index) {
    const QModelIndex item = model_->index(index, 0);
    // An index for which the model gives no item leaves the view where it is.
    if (item.isValid()) log_->scrollTo(item, QAbstractItemView::PositionAtTop);
}

void CMainNetwork::ClearLog() {
    // Painting is held back while the lines go; the hook runs last, when the model is already
    // empty, and may be unset.
    log_->setUpdatesEnabled(false);
    model_->Clear();
    log_->setUpdatesEnabled(true);
    if (clearedHook_) clearedHook_();
}

void CMainNetwork::BuildContextMenu(QMenu& menu) const {
    const bool hasLines = LineCount() > 0;
    AddCommand(menu, kCmdCopy, "&Copy", hasLines);
    AddCommand(menu, kCmdCopyAll, "Copy &all", hasLines);
    menu.addSeparator();
    AddCommand(menu, kCmdSelectAll, "&Select all", hasLines);
    AddCommand(menu, kCmdClearLog, "Clear &log window", hasLines);

    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1) return;
    menu.addSeparator();
    const std::string line = LineText(rows.front()).toStdString();
    const char* marker = nullptr;
    for (const LineCommand& entry : kLineCommands) {
        // For a line with "Hacker IP" but no "Time", the second entry sets marker and is added,
        // the third matches it and is added, and "Ports" is skipped. Text is compared, as equal
        // literals need not share an address.
        if (marker == nullptr && line.find(entry.marker) != std::string::npos) {
            marker = entry.marker;
        }
        if (marker != nullptr && std::string_view(marker) == entry.marker) {
            AddCommand(menu, entry.command, entry.text);
        }
    }
}

void CMainNetwork::RunCommand(int command) {
    const std::vector<int> rows = SelectedRows();
    // Stays empty unless exactly one row is selected, so a field command never picks one line out
    // of several.
    const std::string line = rows.size() == 1 ? LineText(rows.front()).toStdString() : "";
    switch (command) {
        case kCmdCopyTime:
        case kCmdCopyPorts:
            CopyToClipboard(ExtractField(line, kExtractAfterColon));
            break;
        case kCmdCopyHackerIp:
            CopyToClipboard(ExtractField(line, kExtractAddress));
            break;
        case kCmdCopyHackerDns:
            CopyToClipboard(ExtractField(line, kExtractInParens));
            break;
        case kCmdCopy:
            CopyToClipboard(JoinLinesForCopy(LinesAt(rows)));
            break;
        case kCmdCopyAll: {
            // Only as many as a copy takes.
            const int count = std::min(LineCount(), static_cast<int>(kCopyLineLimit));
            // Builds the row numbers 0 to count - 1, so that copying everything takes the same
            // path as copying a selection.
            std::vector<int> all(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = i;
            CopyToClipboard(JoinLinesForCopy(LinesAt(all)));
            break;
        }
        case kCmdSelectAll:
            log_->selectAll();
            break;
        case kCmdClearLog:
            ClearLog();
            break;
        default:
            break;
    }
}

void CMainNetwork::ShowContextMenu(const QPoint& position) {
    QMenu menu(this);
    BuildContextMenu(menu);
    // exec waits for the user and gives null when the menu is dismissed; the position is relative
    // to the viewport, not to the page.
    QAction* chosen = menu.exec(log_->viewport()->mapToGlobal(position));
    if (chosen != nullptr) RunCommand(chosen->data().toInt());
}

std::vector<int> CMainNetwork::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : log_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model may list rows in the order they were picked: 7 then 2 becomes 2, 7, so
    // copies follow the log.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> CMainNetwork::LinesAt(const std::vector<int>& rows) const {
    std::vector<std::string> lines;
    const std::size_t count = std::min(rows.size(), kCopyLineLimit);
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        lines.push_back(LineText(rows[i]).toStdString());
    }
    return lines;
}

void CMainNetwork::CopyToClipboard(const std::string& text) const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace vellox
