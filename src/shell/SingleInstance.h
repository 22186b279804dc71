#pragma once
// One running copy per user: the first copy listens on a local socket in a
// folder only its user can write; a later copy asks it to come forward and
// ends. Both ends check that the other side runs as the same user, so a
// socket planted by someone else neither stops nor steers the program.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace vellox {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The per-user socket: "vellox" in $XDG_RUNTIME_DIR when that is a folder
    // of this user, else in the private folder /tmp/vellox-<uid> (0700).
    static QString DefaultName();

    // `name` is a socket path, or a bare name in the temporary folder.
    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when a copy of this same user answered and was asked to come forward.
    bool AskRunningCopy();
    // Starts listening; false when the socket cannot be had (the program then
    // runs without the single-instance guard).
    bool Listen();

  signals:
    // A later copy asked this one to come forward.
    void ActivateRequested();

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace vellox
