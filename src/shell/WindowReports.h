#pragma once
// The main window as an output of the report pipeline, and the road of the
// monitor's own lines: any thread posts, nobody waits. Posted items are kept
// in order and carried to the user-interface thread in batches (one queued
// call however many items come meanwhile); there the lines are appended to
// the log window in one step, the tray tip is set while the window is hidden
// and each attack goes to the dialogs.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "report/ReportSink.h"

namespace vellox {

class WindowReports : public QObject, public ReportSink {
    Q_OBJECT
  public:
    struct Outputs {
        std::function<void(const QStringList&)> addLines;  // and scroll to the last
        std::function<bool()> windowHidden;
        std::function<void(const QString&)> trayAlert;
        std::function<void(const AttackEvent&)> dialogs;
    };
    WindowReports(Outputs outputs, QObject* parent);

    // Any thread.
    void PostLine(const std::string& line);
    void PostLines(const std::string* lines, std::size_t count);
    void OnAttack(const AttackEvent& event) override;
    void OnHeldBack(const HeldBackSummary& summary) override;
    // The tray's attack tip and animation, while the window is hidden.
    void PostTrayAlert(const std::string& tip);

    // User-interface thread: hands on everything posted so far.
    Q_INVOKABLE void Drain();

  private:
    struct Item {
        enum Kind { kLine, kAttack, kHeldBack, kTray } kind = kLine;
        std::string line;
        AttackEvent event;
        HeldBackSummary summary;
    };
    void Post(Item item);

    Outputs outputs_;
    std::mutex mutex_;
    std::vector<Item> pending_;
    bool scheduled_ = false;
};

}  // namespace vellox
