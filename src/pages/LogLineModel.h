#pragma once
// The log window's lines as a list model: appended in batches (one row
// insertion per batch), so that a flood of lines costs the view one layout
// pass per batch instead of one widget item per line.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace vellox {

class LogLineModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void Append(const QStringList& lines);
    void Clear();
    QString Line(int row) const;
    int Count() const { return static_cast<int>(lines_.size()); }

  private:
    QStringList lines_;
};

}  // namespace vellox
