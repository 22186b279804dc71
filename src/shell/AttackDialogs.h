#pragma once
// The two dialogs an attack report raises. They only show and answer: what
// an answer does is the report's business.
#include <QDialog>

#include "engine/ReportTarget.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vellox {

// While one of the dialogs is open, later attacks do not open more: the
// open one counts them and names the latest.
class LaterAttacksLabel {
  public:
    void Attach(QLabel* label);
    // `count` attacks came since the dialog opened; `latest` describes the last.
    void Show(int count, const QString& latest);
    QString Text() const;

  private:
    QLabel* label_ = nullptr;
};

// The alert for an attack that infected the station.
class CAlertDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAlertDlg(QWidget* parent = nullptr);
    // Runs modally; true when "Disconnect" was chosen.
    bool Run();

    QPushButton* DisconnectButton() const { return disconnect_; }
    QPushButton* ContinueButton() const { return continue_; }
    LaterAttacksLabel& LaterAttacks() { return later_; }
    // Names the attack below the alert's text.
    void ShowAttack(const QString& details);
    QString Text() const;

  private:
    QLabel* text_;
    QPushButton* disconnect_;
    QPushButton* continue_;
    LaterAttacksLabel later_;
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
    LaterAttacksLabel& LaterAttacks() { return later_; }
    // Names the attack below the warning's text.
    void ShowAttack(const QString& details);
    QString Text() const;

  private:
    QLabel* text_;
    QCheckBox* doNotShow_;
    QPushButton* ok_;
    LaterAttacksLabel later_;
};

}  // namespace vellox
