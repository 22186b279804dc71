#pragma once
// What the mail dialog does, without its widgets: the report and the fields
// it opens with, the checks and the send behind the Send button and
// Ctrl+Enter, and the status box. The Qt dialog shows Fields() and
// StatusText(), hands the fields back on Send and puts the focus where an
// outcome says.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mail/MailReport.h"
#include "mail/MailSocket.h"
#include "mail/SmtpClient.h"
#include "platform/Prompter.h"

namespace vellox {

enum class MailField { None, Server, From, To, Body };

struct MailDialogFields {
    std::string server;
    std::string from;
    std::string to;
    std::string body;
};

enum class MailSendResult {
    Refused,        // a field was refused with a message; nothing written or sent
    ConnectFailed,  // connection, greeting or HELO failed
    SendFailed,     // MAIL FROM, RCPT TO, DATA or the final reply failed
    Sent,
};

struct MailSendOutcome {
    MailSendResult result;
    MailField focus = MailField::None;  // the refused field
};

struct MailDialogOptions {
    std::uint16_t port = kSmtpPort;
    std::chrono::milliseconds replyTimeout = kSmtpReplyTimeout;
    // The socket each send opens; a real one when empty.
    std::function<std::unique_ptr<CMailSocket>()> makeSocket;
    // The user's logon name; the system's when empty.
    std::function<std::string()> logonName;
    // Called whenever the status box changes, so that the window can show a
    // line before the send blocks on the server.
    std::function<void(const std::string& statusText)> onStatusChanged;
};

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

    const MailDialogFields& Fields() const { return fields_; }
    const std::string& StatusText() const { return status_; }
    std::size_t ReportEnd() const { return reportEnd_; }

    // The Send button: `fields` as the controls hold them now.
    MailSendOutcome OnSend(const MailDialogFields& fields);
    // Ctrl+Enter in any control: asks "Send mail?"; any answer but No runs
    // OnSend. Nothing when the answer was No.
    std::optional<MailSendOutcome> OnCtrlEnter(const MailDialogFields& fields);

  private:
    void Refuse(const std::string& message);
    std::optional<MailSendOutcome> CheckFields(const MailDialogFields& fields,
                                               const CMailAddress& from, const CMailAddress& to);
    void Status(const std::string& line);

    MailReportState& state_;
    Prompter& prompter_;
    MailDialogOptions options_;
    MailDialogFields fields_;
    std::string status_;
    std::size_t reportEnd_ = 0;
};

}  // namespace vellox
