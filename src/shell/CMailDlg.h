#pragma once
// The mail dialog: shows the report composed from the log window, the server
// and the two addresses, sends on Send (or Ctrl+Enter after a question) and
// reports progress in its status box. What it does lives in MailDialogModel;
// this class moves texts between the model and the widgets and runs each
// send on a worker thread, so the window keeps repainting; Cancel then ends
// the send instead of the dialog.
#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mail/MailDialogModel.h"
#include "mail/MailReport.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vellox {

class Prompter;
class UiThreadCalls;

class CMailDlg : public QDialog {
    Q_OBJECT
  public:
    // `logLines` are the log window's lines as they stand when the dialog
    // opens; the report is composed from them here. `options` lets tests put
    // their own transport and port under the sends.
    CMailDlg(Prompter& prompter, const std::vector<std::string>& logLines,
             QWidget* parent = nullptr, MailDialogOptions options = {},
             MailReportState& state = TheMailReportState());
    // Ends a running send (cancelled) before the widgets go.
    ~CMailDlg() override;

    QLineEdit* ServerField() const { return server_; }
    QLineEdit* FromField() const { return from_; }
    QLineEdit* ToField() const { return to_; }
    QPlainTextEdit* BodyField() const { return body_; }
    QPlainTextEdit* StatusBox() const { return status_; }
    QPushButton* SendButton() const { return send_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLineEdit* UserField() const { return user_; }
    QLineEdit* PasswordField() const { return password_; }
    QCheckBox* RequireEncryptionBox() const { return requireTls_; }
    QCheckBox* UseMailProgramBox() const { return useProgram_; }
    QLineEdit* MailProgramField() const { return program_; }
    QPushButton* TestButton() const { return test_; }

    // The Send button's handler: checks the fields and starts the send on a
    // worker; sendFinished tells its end.
    void OnSend();
    // The Test button's handler: the conversation without a mail, on a
    // worker like a send; sendFinished tells its end too.
    void OnTest();
    bool IsSending() const { return sending_; }
    // The dialog's closing waits for a running send to end, cancelled.
    void done(int result) override;

  signals:
    void sendFinished(int result);  // a MailSendResult

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MailDialogFields TakeFields() const;
    void ShowOutcome(const MailSendOutcome& outcome);
    void ShowStatus(const std::string& text);
    void LimitBody();
    void OnCancel();
    void SendEnded(const MailSendReport& report);
    // Starts `run` on the worker with the fields checked; a test moves nothing.
    void StartWorker(bool test);
    void StopSend();

    MailDialogModel model_;
    QLineEdit* server_;
    QLineEdit* from_;
    QLineEdit* to_;
    QPlainTextEdit* body_;
    QPlainTextEdit* status_;
    QPushButton* send_;
    QPushButton* cancel_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* requireTls_;
    QCheckBox* useProgram_;
    QLineEdit* program_;
    QPushButton* test_;
    // The running send's calls into this thread (status lines, its end),
    // called off when the dialog closes during the send.
    std::unique_ptr<UiThreadCalls> calls_;
    std::thread worker_;
    std::atomic<bool> cancelSend_{false};
    bool sending_ = false;
    bool testing_ = false;
    // Written by the worker before it ends, read after the join.
    MailSendReport lastReport_;
};

}  // namespace vellox
