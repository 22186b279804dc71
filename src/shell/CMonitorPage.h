#pragma once
// The Monitor page of the options: the network adapter, the safe ports, the
// answer to Back Orifice peers, the registry monitor's switch and the event outputs.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vellox {

class AdapterSource;
class Prompter;
class SafePortEditor;
class SettingsStore;

class CMonitorPage : public QWidget {
    Q_OBJECT
  public:
    // Reads the stored adapter at once; everything else when first shown.
    CMonitorPage(SettingsStore& settings, Prompter& prompter, AdapterSource& adapters,
                 QWidget* parent = nullptr);

    void Initialise();
    bool Initialised() const { return initialised_; }
    // Whether the page can be saved: every safe port a port, and an adapter
    // chosen where the list offers one. Otherwise a box says what is wrong,
    // the field is selected and false comes back; nothing is written.
    // `showPage` brings the page to the front before the box.
    bool Validate(const std::function<void()>& showPage);
    // Saves when initialised; false (after "Please choice adapter first.")
    // when no usable adapter is chosen, the other settings being written:
    // after Validate, only where there is no adapter to choose.
    bool Save();

    QComboBox* AdapterBox() const { return adapterBox_; }
    SafePortEditor* Ports() const { return ports_; }
    QCheckBox* NoAnswerBox() const { return noAnswer_; }
    QCheckBox* RegistryMonitorBox() const { return registryMonitor_; }
    QCheckBox* NetworkMonitorBox() const { return networkMonitor_; }
    QLineEdit* EventFileBox() const { return eventFile_; }
    QCheckBox* EventSyslogBox() const { return eventSyslog_; }
    QSpinBox* ReportLimitBox() const { return reportLimit_; }
    // The line beside the event outputs saying when they take effect.
    QLabel* EventOutputsNote() const { return outputsNote_; }
    const std::string& AdapterText() const { return adapterText_; }

  signals:
    void Changed();

  private:
    void OnAdapterChosen(int index);

    SettingsStore& settings_;
    Prompter& prompter_;
    AdapterSource& adapters_;
    std::string adapterText_;
    QComboBox* adapterBox_ = nullptr;
    SafePortEditor* ports_ = nullptr;
    QCheckBox* noAnswer_ = nullptr;
    QCheckBox* registryMonitor_ = nullptr;
    QCheckBox* networkMonitor_ = nullptr;
    QLineEdit* eventFile_ = nullptr;
    QCheckBox* eventSyslog_ = nullptr;
    QSpinBox* reportLimit_ = nullptr;
    QLabel* outputsNote_ = nullptr;
    bool initialised_ = false;
};

}  // namespace vellox
