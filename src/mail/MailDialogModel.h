#pragma once
// What the mail dialog does, without its widgets: the report and the fields
// it opens with, the checks and the send behind the Send button and
// Ctrl+Enter, and the status box. The Qt dialog shows Fields() and
// StatusText(), hands the fields back on Send and puts the focus where an
// outcome says.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/MailReport.h"
#include "mail/MailSecrets.h"
#include "mail/MailSend.h"
#include "mail/MailServerAddress.h"
#include "mail/MailSocket.h"
#include "mail/SmtpClient.h"
#include "platform/Prompter.h"

namespace vellox {

enum class MailField { None, Server, From, To, Body, UserName, Password, MailProgram };

struct MailDialogFields {
    std::string server;
    std::string from;
    std::string to;
    std::string body;
    std::string userName;  // empty: no login
    std::string password;
    bool requireEncryption = false;
    // The other route: the system's mail program instead of the server.
    bool useMailProgram = false;
    std::string mailProgram;
};

struct MailSendOutcome {
    MailSendResult result;
    MailField focus = MailField::None;  // the refused field
};

struct MailDialogOptions {
    // The port of a server field without one.
    std::uint16_t port = kSmtpPort;
    SmtpLimits limits;
    // The most body one mail carries; a larger report goes out in several.
    std::size_t mailLimit = kMailPartLimit;
    // Certificates trusted instead of the system's store; tests only.
    std::string trustFile;
    // Where the login's password is kept; the desktop's secret service when null.
    std::shared_ptr<MailSecrets> secrets;
    // The socket each send opens; a real one when empty.
    std::function<std::unique_ptr<CMailSocket>()> makeSocket;
    // The user's logon name; the system's when empty.
    std::function<std::string()> logonName;
    // Called whenever the status box changes, so that the window can show a
    // line before the send blocks on the server.
    std::function<void(const std::string& statusText)> onStatusChanged;
};

// The To field's recipients: comma-separated, each split as SplitMailAddress
// does (blanks around each are dropped); a comma inside the angle brackets
// or inside double quotes doesn't separate.
std::vector<CMailAddress> SplitRecipients(const std::string& text);

// A From or To text split at its first "<": the name before it (a blank
// before the "<" stays part of it) and the address after it less its last
// character. Without a "<" the whole text is the address.
CMailAddress SplitMailAddress(const std::string& text);

// The logon name of the user running the program (empty when it can't be had).
std::string CurrentLogonName();

class MailDialogModel {
  public:
    MailDialogModel(MailReportState& state, Prompter& prompter, MailDialogOptions options = {});

    // Dialog opening: composes the report from the log window's lines and
    // fills the fields from the settings (writing the placeholders of empty
    // entries back).
    void Open(const std::vector<std::string>& logLines);
    // The same with the body's limit given (tests).
    void Open(const std::vector<std::string>& logLines, std::size_t bodyLimit);

    const MailDialogFields& Fields() const { return fields_; }
    const std::string& StatusText() const { return status_; }
    std::size_t ReportEnd() const { return reportEnd_; }

    // The Send button: `fields` as the controls hold them now. Runs the
    // whole send on the calling thread.
    MailSendOutcome OnSend(const MailDialogFields& fields);
    // The Test button: the same checks and settings as Send, then the
    // conversation without a mail (RunMailTest), on the calling thread.
    bool OnTest(const MailDialogFields& fields);
    // The number of mails the report went out in at the last send.
    std::size_t MailCount() const { return lineEnds_.size(); }

    // The same in three steps, for a send on a worker thread: the checks and
    // the settings (window thread), RunMailSend (any thread), and the end
    // (window thread), which moves the first unsent line after a success and
    // keeps the password. Nothing from PrepareSend means the send may go.
    std::optional<MailSendOutcome> PrepareSend(const MailDialogFields& fields, MailSendJob& job);
    void FinishSend(const MailSendReport& report);
    // Appends a line to the status box (window thread).
    void Status(const std::string& line);
    // Shows the line that counts a slow reply's seconds, in place of the
    // previous such line.
    void StatusWaiting(const std::string& line);
    // Whether the password just used was kept by a secret service; when not,
    // the window empties its field so that it is asked for at the next send.
    bool PasswordKept() const { return passwordKept_; }
    // Ctrl+Enter in any control: asks "Send mail?"; any answer but No runs
    // OnSend. Nothing when the answer was No.
    std::optional<MailSendOutcome> OnCtrlEnter(const MailDialogFields& fields);
    // The question of Ctrl+Enter alone: false when the answer was No.
    bool ConfirmSend();

  private:
    void Refuse(const std::string& message);
    std::optional<MailSendOutcome> CheckFields(const MailDialogFields& fields,
                                               const CMailAddress& from,
                                               const std::vector<CMailAddress>& to);

    MailReportState& state_;
    Prompter& prompter_;
    MailDialogOptions options_;
    MailDialogFields fields_;
    std::string status_;
    std::size_t reportEnd_ = 0;
    MailReport report_;
    std::size_t shiftAtOpen_ = 0;  // the state's droppedShift when the report was made
    // Per mail of the last send: the first unsent line once it is accepted
    // (kKeepLine: leave it where it is).
    static constexpr std::size_t kKeepLine = static_cast<std::size_t>(-1);
    std::vector<std::size_t> lineEnds_;
    bool waitingShown_ = false;
    std::shared_ptr<MailSecrets> secrets_;
    bool passwordKept_ = false;
};

}  // namespace vellox
