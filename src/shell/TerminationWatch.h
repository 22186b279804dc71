#pragma once
// SIGTERM and SIGINT (a session ending, a kill from a terminal) become a close
// request to the main window, so the program stores its toggles and stops the
// monitor through the usual handshake instead of dying on the spot.
#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace vellox {

class TerminationWatch : public QObject {
    Q_OBJECT

  public:
    explicit TerminationWatch(QObject* parent = nullptr);
    ~TerminationWatch() override;

  signals:
    void Requested();

  private:
    void Drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
};

}  // namespace vellox
