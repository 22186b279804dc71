#pragma once
// The mail dialog: shows the report composed from the log window, the server
// and the two addresses, sends on Send (or Ctrl+Enter after a question) and
// reports progress in its status box. What it does lives in MailDialogModel;
// this class only moves texts between the model and the widgets.
#include <QDialog>
#include <string>
#include <vector>

#include "mail/MailDialogModel.h"
#include "mail/MailReport.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vellox {

class Prompter;

class CMailDlg : public QDialog {
    Q_OBJECT
  public:
    // `logLines` are the log window's lines as they stand when the dialog
    // opens; the report is composed from them here. `options` lets tests put
    // their own transport and port under the sends.
    CMailDlg(Prompter& prompter, const std::vector<std::string>& logLines,
             QWidget* parent = nullptr, MailDialogOptions options = {},
             MailReportState& state = TheMailReportState());

    QLineEdit* ServerField() const { return server_; }
    QLineEdit* FromField() const { return from_; }
    QLineEdit* ToField() const { return to_; }
    QPlainTextEdit* BodyField() const { return body_; }
    QPlainTextEdit* StatusBox() const { return status_; }
    QPushButton* SendButton() const { return send_; }
    QPushButton* CancelButton() const { return cancel_; }

    // The Send button's handler.
    void OnSend();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MailDialogFields TakeFields() const;
    void ShowOutcome(const MailSendOutcome& outcome);
    void ShowStatus(const std::string& text);
    void LimitBody();

    MailDialogModel model_;
    QLineEdit* server_;
    QLineEdit* from_;
    QLineEdit* to_;
    QPlainTextEdit* body_;
    QPlainTextEdit* status_;
    QPushButton* send_;
    QPushButton* cancel_;
};

}  // namespace vellox
