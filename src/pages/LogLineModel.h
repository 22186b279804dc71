#pragma once
// The log window's lines as a list model: appended in batches (one row
// insertion per batch), so that a flood of lines costs the view one layout
// pass per batch instead of one widget item per line.
//
// The window keeps at most a set number of lines: past it the oldest whole
// records go (a record is a separator line and the four after it; other
// lines go one by one), and a first row of its own says how many went and
// that vellox.log has every report (and how many of them were not mailed).
#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <vector>

namespace vellox {

// What one drop took: `count` lines from row `from` on, of which the ones in
// `recordStarts` (rows as they were) opened a record; `added` rows (0 or 1:
// the drop's own line) now stand before what is left.
struct LogDrop {
    std::size_t from = 0;
    std::size_t count = 0;
    std::size_t added = 0;
    std::vector<std::size_t> recordStarts;
};

class LogLineModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    // Fewer lines than this cannot hold one record and the drop's line.
    static constexpr int kMinimumLimit = 10;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Append(const QStringList& lines);
    void Clear();
    QString Line(int row) const;
    int Count() const { return static_cast<int>(lines_.size()) + (notice_.isEmpty() ? 0 : 1); }

    // At most `lines` rows from now on (0: no limit).
    void SetLimit(int lines);
    int Limit() const { return limit_; }
    // Called at each drop; returns how many of the dropped reports were not
    // mailed yet, which the drop's line then tells.
    void SetDropHook(std::function<std::size_t(const LogDrop&)> hook) {
        dropHook_ = std::move(hook);
    }

  private:
    void DropOldest();

    QString notice_;  // the drop's line; empty until the first drop
    QStringList lines_;
    int limit_ = 0;
    std::size_t droppedLines_ = 0;
    std::size_t droppedReports_ = 0;
    std::size_t droppedUnsent_ = 0;
    std::function<std::size_t(const LogDrop&)> dropHook_;
};

}  // namespace vellox
