#include "pages/LogLineModel.h"

#include "pages/PlainText.h"

namespace vellox {

int LogLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    if (role == Qt::DisplayRole) return lines_.at(index.row());
    if (role == Qt::ToolTipRole) return PlainToolTip(lines_.at(index.row()));
    return {};
}

void LogLineModel::Append(const QStringList& lines) {
    if (lines.isEmpty()) return;
    beginInsertRows(QModelIndex(), Count(), Count() + static_cast<int>(lines.size()) - 1);
    lines_.append(lines);
    endInsertRows();
}

void LogLineModel::Clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

QString LogLineModel::Line(int row) const {
    return row >= 0 && row < Count() ? lines_.at(row) : QString();
}

}  // namespace vellox
