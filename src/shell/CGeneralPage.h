#pragma once
// The General page of the options: launch at start-up, launch minimized,
// the attack warning, and the Alarm group, which is created disabled and
// stores nothing.
#include <QWidget>
#include <string>

#include "shell/OptionsRules.h"

class QCheckBox;
class QGroupBox;

namespace vellox {

class AutostartEntry;
class SettingsStore;

class CGeneralPage : public QWidget {
    Q_OBJECT
  public:
    // `workFolder` is the folder of the installed program; empty: the
    // current directory when the page is saved.
    CGeneralPage(SettingsStore& settings, AutostartEntry& autostart, std::string workFolder,
                 QWidget* parent = nullptr);

    // Reads the settings into the check boxes; runs when the page is first shown.
    void Initialise();
    bool Initialised() const { return initialised_; }
    // Writes the settings and the autostart entry, only when the page was
    // initialised. Always succeeds.
    bool Save();

    QCheckBox* RunAtStartUpBox() const { return runAtStartUp_; }
    QCheckBox* RunMinimizedBox() const { return runMinimized_; }
    QCheckBox* ShowWarningBox() const { return showWarning_; }
    QCheckBox* WarnOnlyForScansBox() const { return warnOnlyForScans_; }
    QGroupBox* AlarmGroup() const { return alarm_; }

  signals:
    void Changed();

  private:
    SettingsStore& settings_;
    AutostartEntry& autostart_;
    std::string workFolder_;
    QCheckBox* runAtStartUp_ = nullptr;
    QCheckBox* runMinimized_ = nullptr;
    QCheckBox* showWarning_ = nullptr;
    QCheckBox* warnOnlyForScans_ = nullptr;
    QGroupBox* alarm_ = nullptr;
    GeneralSettings shown_;
    bool initialised_ = false;
};

}  // namespace vellox
