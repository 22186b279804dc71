#pragma once
// One send of a report, off the window's thread: the mails in turn over one
// SMTP conversation or through the system's mail program, every step told
// to the status box; and the Test button's run of the conversation without
// a mail.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/MailAddress.h"
#include "mail/MailParts.h"
#include "mail/MailProgram.h"
#include "mail/MailServerAddress.h"
#include "mail/MailSocket.h"
#include "mail/SmtpClient.h"

namespace vellox {

enum class MailSendResult {
    Refused,        // a field was refused with a message; nothing written or sent
    ConnectFailed,  // connection, greeting or HELO failed
    SendFailed,     // MAIL FROM, RCPT TO, DATA or the final reply failed
    Cancelled,      // the user ended the send
    Sent,           // every mail of the report was accepted
};

// How a send ended, and how many of its mails the server accepted (each
// with its 250 after the end of the data) before that.
struct MailSendReport {
    MailSendResult result = MailSendResult::SendFailed;
    std::size_t mailsAccepted = 0;
};

// Everything one send needs, taken from the fields on the window thread so
// that the conversation itself can run on a worker.
struct MailSendJob {
    MailServerAddress server;
    CMailAddress from;
    std::vector<CMailAddress> to;
    // The report's mails in order, bodies with "\r\n" line breaks.
    std::vector<MailPart> mails;
    SmtpSecurity security;
    SmtpLimits limits;
    std::function<std::unique_ptr<CMailSocket>()> makeSocket;
    // Set: each mail goes to this program (its argument list) instead.
    std::vector<std::string> mailProgram;
};

using MailStatusLine = std::function<void(const std::string& line)>;

// The conversation of one send: connection, every mail in turn, QUIT. Each
// status line goes to `status` as it happens, and `waiting` (when given)
// gets the line that counts the seconds of a slow reply; `cancel` ends the
// send from another thread. Touches nothing but its arguments, so it runs on
// any thread.
MailSendReport RunMailSend(const MailSendJob& job, const MailStatusLine& status,
                           const std::atomic<bool>* cancel = nullptr,
                           const MailStatusLine& waiting = nullptr);

// The Test button: connection, greeting, hello, TLS, the login when a user
// is set, and QUIT, each step's result told; nothing is sent. For the mail
// program route, whether the program can be run. True when all went well.
bool RunMailTest(const MailSendJob& job, const MailStatusLine& status,
                 const std::atomic<bool>* cancel = nullptr,
                 const MailStatusLine& waiting = nullptr);

}  // namespace vellox
