#pragma once
// One running copy per user: the first copy listens on a local socket; a
// later copy asks it to come forward and ends.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace vellox {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The per-user socket name of the program.
    static QString DefaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when another copy answered and was asked to come forward.
    bool AskRunningCopy();
    // Starts listening; false when the socket cannot be had.
    bool Listen();

  signals:
    // A later copy asked this one to come forward.
    void ActivateRequested();

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace vellox
