#pragma once
// The General page of the options: launch at start-up, launch minimized,
// the attack warning and its kind, what the log window and the Netstat page
// keep and do, and the Alarm group, which is created disabled, says why and
// stores nothing.
#include <QWidget>
#include <functional>
#include <string>

#include "shell/OptionsRules.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace vellox {

class AutostartEntry;
class Prompter;
class SettingsStore;

class CGeneralPage : public QWidget {
    Q_OBJECT
  public:
    // `workFolder` is the folder of the installed program; empty: the
    // current directory when the page is saved.
    CGeneralPage(SettingsStore& settings, Prompter& prompter, AutostartEntry& autostart,
                 std::string workFolder, QWidget* parent = nullptr);

    // Reads the settings into the check boxes; runs when the page is first shown.
    void Initialise();
    bool Initialised() const { return initialised_; }
    // Whether every field holds a value that can be stored; when one does
    // not, says so in a box and puts the focus there. Nothing is written.
    // `showPage` brings the page to the front before the box.
    bool Validate(const std::function<void()>& showPage);
    // Writes the settings and the autostart entry, only when the page was
    // initialised. Always succeeds once Validate has.
    bool Save();

    QCheckBox* RunAtStartUpBox() const { return runAtStartUp_; }
    QCheckBox* RunMinimizedBox() const { return runMinimized_; }
    QCheckBox* ShowWarningBox() const { return showWarning_; }
    QCheckBox* NotificationBox() const { return notification_; }
    QCheckBox* WarnOnlyForScansBox() const { return warnOnlyForScans_; }
    QLineEdit* LogWindowLinesBox() const { return logWindowLines_; }
    // Beside it: when a new count takes effect.
    QLabel* LogWindowLinesNote() const { return linesNote_; }
    QCheckBox* NetstatRefreshBox() const { return netstatRefresh_; }
    QGroupBox* AlarmGroup() const { return alarm_; }
    QLabel* AlarmNote() const { return alarmNote_; }

  signals:
    void Changed();

  private:
    SettingsStore& settings_;
    Prompter& prompter_;
    AutostartEntry& autostart_;
    std::string workFolder_;
    QCheckBox* runAtStartUp_ = nullptr;
    QCheckBox* runMinimized_ = nullptr;
    QCheckBox* showWarning_ = nullptr;
    QCheckBox* notification_ = nullptr;
    QCheckBox* warnOnlyForScans_ = nullptr;
    QLineEdit* logWindowLines_ = nullptr;
    QLabel* linesNote_ = nullptr;
    QCheckBox* netstatRefresh_ = nullptr;
    QGroupBox* alarm_ = nullptr;
    QLabel* alarmNote_ = nullptr;
    GeneralSettings shown_;
    bool initialised_ = false;
};

}  // namespace vellox
