/*
 * Holds log lines as a flat list model and, when a limit is set, drops the oldest ones without
 * splitting a record. After the first drop a notice occupies row 0, so each stored line sits one
 * row below its index in lines_; Line and DropOldest both allow for that shift. Append and
 * SetLimit trigger the drop, and its running totals last until Clear.
 */
#include "pages/LogLineModel.h"

#include <algorithm>

#include "mail/MailReport.h"
#include "pages/PlainText.h"

namespace vellox {

namespace {

// A record: its separator and the four lines after it.
constexpr int kRecordLines = 5;

// The first character is tested before the line is converted for the full check.
bool OpensRecord(const QString& line) {
    return line.size() > 0 && line.at(0) == u'-' && OpensAttackEntry(line.toStdString());
}

}  // namespace

int LogLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const QString line = Line(index.row());
    if (role == Qt::DisplayRole) return line;
    if (role == Qt::ToolTipRole) return PlainToolTip(line);
    return {};
}

void LogLineModel::Append(const QStringList& lines) {
    if (lines.isEmpty()) return;
    // The last row is inclusive: 3 lines added to 10 rows are rows 10 to 12. An empty list would
    // give a last row before the first, hence the return above.
    beginInsertRows(QModelIndex(), Count(), Count() + static_cast<int>(lines.size()) - 1);
    lines_.append(lines);
    endInsertRows();
    if (limit_ > 0 && Count() > limit_) DropOldest();
}

void LogLineModel::SetLimit(int lines) {
    limit_ = lines <= 0 ? 0 : std::max(lines, kMinimumLimit);
    if (limit_ > 0 && Count() > limit_) DropOldest();
}

void LogLineModel::DropOldest() {
    // An empty notice means nothing was dropped since the last Clear. With a limit of 1000 and
    // 1003 lines, the first drop starts from 1003 - 1000 + 1 = 4 lines, leaving 999 and the
    // notice.
    const bool first = notice_.isEmpty();
    const int from = first ? 0 : 1;  // the first row of lines_
    const int size = static_cast<int>(lines_.size());
    // The drop's own line takes a row the first time.
    int end = std::min(size, Count() - limit_ + (first ? 1 : 0));
    // Never half a record: a cut inside one moves to its end (or to the next
    // record, should one begin sooner).
    if (end < size && !OpensRecord(lines_.at(end))) {
        // Looks back up to four lines for the separator of the record being cut. With end = 4 and
        // a separator at 0, recordEnd is 5 and the cut moves to 5. If none is found, the cut
        // stays.
        for (int back = 1; back < kRecordLines && end - back >= 0; ++back) {
            if (!OpensRecord(lines_.at(end - back))) continue;
            const int recordEnd = end - back + kRecordLines;
            while (end < recordEnd && end < size && !OpensRecord(lines_.at(end))) ++end;
            break;
        }
    }
    LogDrop drop;
    drop.from = static_cast<std::size_t>(from);
    drop.count = static_cast<std::size_t>(end);
    drop.added = first ? 1 : 0;
    for (int i = 0; i < end; ++i) {
        if (OpensRecord(lines_.at(i))) drop.recordStarts.push_back(static_cast<std::size_t>(from + i));
    }
    beginRemoveRows(QModelIndex(), from, from + end - 1);
    lines_.remove(0, end);  // from the front: Qt only moves its begin
    endRemoveRows();
    droppedLines_ += drop.count;
    droppedReports_ += drop.recordStarts.size();
    // Called after the rows are gone but before a first notice is inserted. The positions in
    // `drop` are rows from before the removal, and `added` announces the row still to come.
    if (dropHook_) droppedUnsent_ += dropHook_(drop);
    QString text = QStringLiteral("Dropped the oldest %1 lines (%2 %3) to keep this window at %4 "
                                  "lines; vellox.log has every report")
                       .arg(droppedLines_)
                       .arg(droppedReports_)
                       .arg(droppedReports_ == 1 ? QStringLiteral("report") : QStringLiteral("reports"))
                       .arg(limit_);
    text += droppedUnsent_ == 0
                ? QStringLiteral(".")
                : QStringLiteral(", %1 of them not mailed yet.").arg(droppedUnsent_);
    // Setting notice_ for the first time adds a row, so it happens between the insert calls; later
    // only the text of row 0 changes.
    if (first) {
        beginInsertRows(QModelIndex(), 0, 0);
        notice_ = text;
        endInsertRows();
    } else {
        notice_ = text;
        emit dataChanged(index(0), index(0));
    }
}

// The limit and the hook stay; with the notice gone, the next drop counts as a first one again.
void LogLineModel::Clear() {
    beginResetModel();
    lines_.clear();
    notice_.clear();
    droppedLines_ = 0;
    droppedReports_ = 0;
    droppedUnsent_ = 0;
    endResetModel();
}

QString LogLineModel::Line(int row) const {
    if (row < 0 || row >= Count()) return QString();
    if (!notice_.isEmpty()) return row == 0 ? notice_ : lines_.at(row - 1);
    return lines_.at(row);
}

}  // namespace vellox
