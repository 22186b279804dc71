#pragma once
// The Options sheet: the General and Monitor pages with OK, Cancel and
// Apply. It opens on the page used last, initialises each page the first
// time it is shown and saves only the pages that were.
#include <QDialog>
#include <string>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace vellox {

class AdapterSource;
class AutostartEntry;
class CGeneralPage;
class CMonitorPage;
class Prompter;
class SettingsStore;

struct OptionsServices {
    SettingsStore* settings = nullptr;
    Prompter* prompter = nullptr;
    AdapterSource* adapters = nullptr;
    AutostartEntry* autostart = nullptr;
    std::string workFolder;  // empty: the current directory when the General page saves
};

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit COptionsDlg(const OptionsServices& services, QWidget* owner = nullptr);

    // Brings the page used last to the front; Run does it before its modal loop.
    void Open();
    // The modal run: QDialog::Accepted (1) after OK, Rejected (0) otherwise.
    int Run();

    // The buttons' actions.
    void OnOk();
    void OnApply();

    // At the first start: one sentence above the pages says what to choose and why.
    void ShowFirstStartNote();
    QString NoteText() const;

    int CurrentPage() const;
    void SetCurrentPage(int index);
    CGeneralPage* GeneralPage() const { return general_; }
    CMonitorPage* MonitorPage() const { return monitor_; }
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;
    QPushButton* ApplyButton() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void OnPageShown(int index);
    // The sheet takes the room its pages ask for, a page filled at its first
    // showing too, as far as the screen allows; beyond that the page scrolls.
    void GrowToPages();
    // Checks every shown page, then saves them in their order. A page that
    // refuses is brought to the front and nothing is saved; false then, and
    // when the Monitor page could save all but the adapter.
    bool SavePages();

    SettingsStore& settings_;
    QLabel* note_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    CGeneralPage* general_ = nullptr;
    CMonitorPage* monitor_ = nullptr;
    bool opened_ = false;
};

}  // namespace vellox
