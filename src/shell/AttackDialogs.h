#pragma once
// The two dialogs an attack report raises. They only show and answer: what
// an answer does is the report's business.
#include <QDialog>

#include "engine/ReportTarget.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellox {

// The alert for an attack that infected the station.
class CAlertDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAlertDlg(QWidget* parent = nullptr);
    // Runs modally; true when "Disconnect" was chosen.
    bool Run();

    QPushButton* DisconnectButton() const { return disconnect_; }
    QPushButton* ContinueButton() const { return continue_; }

  private:
    QPushButton* disconnect_;
    QPushButton* continue_;
};

// The warning for an attack that did not infect the station.
class CWarningDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CWarningDlg(QWidget* parent = nullptr);
    // Runs modally; OK gives accepted with the check box's state.
    WarningAnswer Run();
    // The answer the dialog ended with.
    WarningAnswer Answer() const;

    QCheckBox* DoNotShowBox() const { return doNotShow_; }
    QPushButton* OkButton() const { return ok_; }

  private:
    QCheckBox* doNotShow_;
    QPushButton* ok_;
};

}  // namespace vellox
