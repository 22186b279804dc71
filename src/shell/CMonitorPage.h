#pragma once
// The Monitor page of the options: the network adapter, the safe ports, the
// answer to Back Orifice peers, the registry monitor's switch and the event outputs.
#include <QWidget>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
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
    // Saves when initialised; false (after "Please choice adapter first.")
    // when no usable adapter is chosen, the other settings being written.
    bool Save();

    QComboBox* AdapterBox() const { return adapterBox_; }
    SafePortEditor* Ports() const { return ports_; }
    QCheckBox* NoAnswerBox() const { return noAnswer_; }
    QCheckBox* RegistryMonitorBox() const { return registryMonitor_; }
    QCheckBox* NetworkMonitorBox() const { return networkMonitor_; }
    QLineEdit* EventFileBox() const { return eventFile_; }
    QCheckBox* EventSyslogBox() const { return eventSyslog_; }
    QSpinBox* ReportLimitBox() const { return reportLimit_; }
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
    bool initialised_ = false;
};

}  // namespace vellox
