// The mail dialog's window: what it opens with, the body's limit, Send and
// Enter, Ctrl+Enter and its question, refusals and failures in the status
// box, and the main window's Mail command.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiFakes.h"
#include "fakes/mail_fake_secrets.h"
#include "mail/MailReport.h"
#include "mail/MailSocket.h"
#include "mail/MailTexts.h"
#include "pages/CMainNetwork.h"
#include "pages/Commands.h"
#include "shell/CMailDlg.h"
#include "shell/CMainSheet.h"
#include "shell/CWndListDlg.h"

using namespace vellox;

namespace {

// What one conversation left behind, shared with the socket that had it.
// The sends run on a worker: the test reads this only after a send ended.
struct Conversation {
    // The name passed to the last connection attempt; the port is not recorded.
    std::string host;
    // The client's side of the conversation, joined without gaps, so a test can search across
    // separate writes.
    std::string written;
    // Counted when the dialog asks for a socket, before any connection, so 0 proves that no
    // conversation was even begun.
    int sockets = 0;
    // While set, a connection attempt waits (at most 5 s), as for a silent server.
    std::atomic<bool> holdConnect{false};
    // Set on entry to Connect, before the wait. It is atomic because the test polls it while the
    // worker is still inside.
    std::atomic<bool> connecting{false};
};

// An SMTP peer without a network: each reply is handed over only once the
// client has written since the last one, as a server would answer.
class TalkingSocket final : public CMailSocket {
  public:
    // The socket works through its own copy of the script, while the record stays with the test
    // and must outlive the socket.
    TalkingSocket(std::deque<std::string> replies, bool connects, Conversation* record)
        : replies_(std::move(replies)), connects_(connects), record_(record) {}

    bool Create() override { return true; }
    bool Connect(const char* host, std::uint16_t) override {
        record_->host = host;
        record_->connecting = true;
        for (int i = 0; i < 500 && record_->holdConnect; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return connects_;
    }
    bool Send(const char* bytes, std::size_t length) override {
        record_->written.append(bytes, length);
        answerDue_ = true;
        return true;
    }
    // Hands over at most the buffer's size and keeps the rest for the next call. With a 10-byte
    // buffer the 14 bytes of "220 mx ready\r\n" arrive as 10 and then 4. With nothing pending it
    // returns 0.
    int Receive(char* buffer, std::size_t size) override {
        std::size_t count = std::min(size, pending_.size());
        std::memcpy(buffer, pending_.data(), count);
        pending_.erase(0, count);
        return static_cast<int>(count);
    }
    // Moves the next scripted reply into pending_, but only when the last one has been read
    // completely and the client has written since. The return value says that the check itself
    // worked; whether there is data is told through the parameter. Once the script is used up, the
    // socket just stays unreadable.
    bool IsReadable(bool& readable) override {
        if (pending_.empty() && answerDue_ && !replies_.empty()) {
            pending_ = replies_.front();
            replies_.pop_front();
            // A flag and not a count: a message sent in several pieces still gets one reply.
            answerDue_ = false;
        }
        readable = !pending_.empty();
        return true;
    }
    void Close() override {}
    // Agrees on TLS at once; the replies go on as scripted.
    bool StartTls(const std::string&, const std::string&, std::string&) override {
        encrypted_ = true;
        return true;
    }
    bool IsEncrypted() const override { return encrypted_; }

  private:
    bool encrypted_ = false;
    std::deque<std::string> replies_;
    bool connects_;
    Conversation* record_;
    std::string pending_;
    bool answerDue_ = true;  // the greeting comes unasked
};

// The order follows the SMTP conversation: greeting, hello, sender, recipient, start of the data,
// end of the data, goodbye. A test in which the client says more or less than this needs its own
// script.
const std::deque<std::string> kAcceptingServer = {
    "220 mx ready\r\n", "250 hello\r\n",  "250 sender ok\r\n", "250 recipient ok\r\n",
    "354 go ahead\r\n", "250 queued\r\n", "221 bye\r\n"};

// Builds 13 lines: nine start-up lines, a rule of 73 dashes and three lines of one attack entry.
// The report leaves out the first ten. The last line starts with a dot, so it also takes part in
// the dot handling when the log is mailed.
std::vector<std::string> SampleLog() {
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i) lines.push_back("start-up line " + std::to_string(i));
    lines.push_back(std::string(73, '-'));
    lines.push_back("Type of attack: NetBus 1.x");
    lines.push_back("Hacker IP: 10.0.0.5 (pc1.mail.example.net)");
    lines.push_back(".Ports: 1031->12345");
    return lines;
}

}  // namespace

class MailDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MemoryProfile> profile_;
    test::FakePrompter prompter_;
    // How far the log has been mailed. It outlives the single dialog, so a test can read it after
    // a send.
    MailReportState state_;
    Conversation talk_;
    std::shared_ptr<testing::FakeMailSecrets> secrets_;
    std::deque<std::string> replies_;
    // What the next socket's Connect returns; false plays an unreachable server.
    bool connects_ = true;

    // A dialog whose sends go to the talking socket.
    std::unique_ptr<CMailDlg> Dialog(const std::vector<std::string>& log = SampleLog()) {
        MailDialogOptions options;
        // A fixed logon name keeps the From field the same on any machine.
        options.logonName = [] { return std::string("alice"); };
        options.secrets = secrets_;
        // Runs on the send's worker; the test changes these only between sends.
        options.makeSocket = [this]() -> std::unique_ptr<CMailSocket> {
            ++talk_.sockets;
            return std::make_unique<TalkingSocket>(replies_, connects_, &talk_);
        };
        return std::make_unique<CMailDlg>(prompter_, log, nullptr, options, state_);
    }

    // Waits (at most 5 s) for the running send to end.
    static bool Finished(CMailDlg& dialog) {
        // qWait runs the event loop between the checks, so whatever the worker posts to the dialog
        // can be handled. A plain sleep would hold that up. If no send was started, the loop ends
        // at once.
        for (int i = 0; i < 500 && dialog.IsSending(); ++i) QTest::qWait(10);
        return !dialog.IsSending();
    }

    std::string Setting(const char* entry) {
        // The default differs from an empty string, so a missing entry and an empty one can be
        // told apart.
        return profile_->settings.GetProfileString(profile::kMail, entry, "<unset>");
    }

  private slots:
    // Runs before each test function and each data row, so nothing carries over from the one
    // before.
    void init() {
        profile_ = std::make_unique<test::MemoryProfile>();
        // A stored server keeps the dialog from opening with its placeholder, with which Send is
        // refused.
        profile_->settings.WriteProfileString(profile::kMail, profile::kMailServer, "mx.local");
        prompter_ = test::FakePrompter{};
        state_ = MailReportState{};
        // Matches SampleLog, which begins with the start-up lines that the report is to skip.
        state_.bannerPresent = true;
        // Reset field by field, because a struct with atomic members cannot be assigned as a
        // whole.
        talk_.host.clear();
        talk_.written.clear();
        talk_.sockets = 0;
        talk_.holdConnect = false;
        talk_.connecting = false;
        secrets_ = std::make_shared<testing::FakeMailSecrets>();
        replies_ = kAcceptingServer;
        connects_ = true;
    }
    void cleanup() { profile_.reset(); }

    void opensWithTheReportAndTheStoredFields() {
        auto dialog = Dialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("dialog140"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Mail"));
        QCOMPARE(dialog->ServerField()->text(), QStringLiteral("mx.local"));
        // The name in front of the address is the logon name from the options.
        QCOMPARE(dialog->FromField()->text(), QStringLiteral("alice <vellox@example.com>"));
        // The attacker's provider, not the stored recipient.
        QCOMPARE(dialog->ToField()->text(), QStringLiteral("Support <support@mail.example.net>"));
        QCOMPARE(
            dialog->BodyField()->toPlainText(),
            QStringLiteral("This report was automatically generated by Vellox.\n"
                           "Vellox offers complete protection against NetBus and BackOrifice.\n"
                           "\n"
                           "Type of attack: NetBus 1.x\n"
                           "Hacker IP: 10.0.0.5 (pc1.mail.example.net)\n"
                           ".Ports: 1031->12345\n") +
                QString(74, QLatin1Char('_')) +
                QStringLiteral("\nFor further information visit http://www.vellox.example.com/\n"));
        QCOMPARE(dialog->StatusBox()->toPlainText(),
                 QStringLiteral("Press 'Send' button to complete operation\n"));
        QVERIFY(dialog->StatusBox()->isReadOnly());
        QVERIFY(dialog->SendButton()->isDefault());
        // Opening the dialog alone contacts no server.
        QCOMPARE(talk_.sockets, 0);
    }

    void bodyTakesAtMostItsLimit() {
        const int limit = static_cast<int>(mailtext::kBodyLimit);
        auto dialog = Dialog();
        QPlainTextEdit* body = dialog->BodyField();

        // Text set by the program is cut as well: 5 characters too many are dropped.
        body->setPlainText(QString(limit + 5, QLatin1Char('x')));
        QCOMPARE(body->toPlainText().size(), limit);

        // Typing at the limit changes nothing; a paste in the middle is cut
        // to what fits, and the text after it stays.
        body->setPlainText(QString(limit - 3, QLatin1Char('x')) + QStringLiteral("END"));
        body->moveCursor(QTextCursor::End);
        QTest::keyClicks(body, QStringLiteral("ab"));
        QCOMPARE(body->toPlainText().size(), limit);
        QVERIFY(body->toPlainText().endsWith(QStringLiteral("END")));
        // This leaves room for 7 characters: limit - 10 plus the 3 of "END" is limit - 7.
        body->setPlainText(QString(limit - 10, QLatin1Char('x')) + QStringLiteral("END"));
        QTextCursor cursor = body->textCursor();
        cursor.setPosition(5);
        // textCursor() returns a copy, so the moved cursor has to be set back before the paste
        // goes to position 5.
        body->setTextCursor(cursor);
        body->insertPlainText(QStringLiteral("0123456789"));
        QCOMPARE(body->toPlainText().size(), limit);
        // Of the ten pasted digits the first seven fit, and the old text goes on right behind
        // them.
        QCOMPARE(body->toPlainText().mid(5, 8), QStringLiteral("0123456x"));
        QVERIFY(body->toPlainText().endsWith(QStringLiteral("xEND")));
    }

    void sendGoesOutWithTheFieldsAsEdited() {
        auto dialog = Dialog();
        dialog->ServerField()->setText(QStringLiteral("mx.local"));
        dialog->ToField()->setText(QStringLiteral("Abuse Desk <abuse@isp.example>"));
        dialog->BodyField()->setPlainText(QStringLiteral("first\n.dot line\nlast"));
        QTest::mouseClick(dialog->SendButton(), Qt::LeftButton);
        QVERIFY(Finished(*dialog));

        QCOMPARE(talk_.sockets, 1);
        QCOMPARE(talk_.host, std::string("mx.local"));
        const std::string& w = talk_.written;
        QVERIFY(w.find("MAIL FROM:<vellox@example.com>\r\n") != std::string::npos);
        QVERIFY(w.find("RCPT TO:<abuse@isp.example>\r\n") != std::string::npos);
        // The blank before "<" stays part of the name.
        QVERIFY(w.find("To: Abuse Desk  <abuse@isp.example>\r\n") != std::string::npos);
        // SMTP ends a message with a line holding a single dot, so a body line that begins with
        // one is sent with a second dot in front. The lone dot after "last" is that end mark.
        QVERIFY(w.find("\r\nfirst\r\n..dot line\r\nlast\r\n.\r\n") != std::string::npos);
        QVERIFY(w.find("QUIT\r\n") != std::string::npos);
        QVERIFY(dialog->StatusBox()->toPlainText().endsWith(QStringLiteral("Message sent\n")));
        // All 13 lines now count as mailed, so a later report would start after them.
        QCOMPARE(state_.firstUnsentLine, SampleLog().size());
        QCOMPARE(Setting(profile::kMailServer), std::string("mx.local"));
        // The edited recipient is stored, in the form typed and not in the form sent.
        QCOMPARE(Setting(profile::kMailTo), std::string("Abuse Desk <abuse@isp.example>"));
    }

    void testButtonTellsTheStepsAndSendsNothing() {
        // The hello gets a reply of two lines: "250-" announces another line and "250 " ends the
        // reply. No replies for a sender or recipient are scripted, as a test run stops before
        // them.
        replies_ = {"220 mx ready\r\n", "250-mx\r\n250 SIZE 1000\r\n", "221 bye\r\n"};
        auto dialog = Dialog();
        dialog->show();
        dialog->ServerField()->setText(QStringLiteral("mx.local"));
        QCOMPARE(dialog->TestButton()->text(), QStringLiteral("Test"));
        QTest::mouseClick(dialog->TestButton(), Qt::LeftButton);
        QVERIFY(Finished(*dialog));
        const QString status = dialog->StatusBox()->toPlainText();
        QVERIFY2(status.contains(QStringLiteral("Test: the server greeted: 220 mx ready\n")),
                 qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("; the server offers: SIZE 1000\nTest: not "
                                                "encrypted (the server offers no STARTTLS)\n")),
                 qPrintable(status));
        QVERIFY(
            status.endsWith(QStringLiteral("Test: the server said goodbye\n"
                                           "Test passed; nothing was sent\n")));
        QCOMPARE(talk_.written.find("MAIL FROM"), std::string::npos);
        QVERIFY(talk_.written.find("QUIT\r\n") != std::string::npos);
        // A test run mails nothing, so no line of the log may be marked as sent.
        QCOMPARE(state_.firstUnsentLine, std::size_t{0});
        QVERIFY(dialog->TestButton()->isEnabled());
        QVERIFY(dialog->SendButton()->isEnabled());
    }

    void mailProgramChoiceIsKeptInTheSettings() {
        auto dialog = Dialog();
        QVERIFY(!dialog->UseMailProgramBox()->isChecked());
        QCOMPARE(dialog->UseMailProgramBox()->text(),
                 QStringLiteral("Send through the system's mail program"));
        QCOMPARE(dialog->MailProgramField()->text(), QStringLiteral("/usr/sbin/sendmail -t -i"));
        // The command can be edited only while the box is ticked.
        QVERIFY(!dialog->MailProgramField()->isEnabled());
        dialog->UseMailProgramBox()->setChecked(true);
        QVERIFY(dialog->MailProgramField()->isEnabled());
        // A path that does not exist makes the start fail the same way on any machine, and no real
        // mail program is run.
        dialog->MailProgramField()->setText(QStringLiteral("/no/such/sendmail -t -i"));
        dialog->OnSend();
        QVERIFY(Finished(*dialog));
        // Nothing went to a server; the program's failure is shown.
        QCOMPARE(talk_.sockets, 0);
        QVERIFY2(dialog->StatusBox()->toPlainText().endsWith(
                     QStringLiteral("could not be started: No such file or directory\n")),
                 qPrintable(dialog->StatusBox()->toPlainText()));
        // A second dialog reads its fields from the settings, which shows that the choice was
        // stored although the send failed.
        auto reopened = Dialog();
        QVERIFY(reopened->UseMailProgramBox()->isChecked());
        QCOMPARE(reopened->MailProgramField()->text(), QStringLiteral("/no/such/sendmail -t -i"));
    }

    void failuresLeaveTheDialogReadyForAnotherSend_data() {
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("name lookup")
            << false << QStringList{} << QStringLiteral("Failed to connect to SMTP server \n");
        // The fourth reply answers the recipient, so the 550 stops the send there. The 221 after
        // it is for the goodbye, which is still said.
        QTest::newRow("recipient refused")
            << true
            << QStringList{"220 mx\r\n", "250 hi\r\n", "250 ok\r\n", "550 no such user\r\n",
                           "221 bye\r\n"}
            << QStringLiteral("Failed to send the SMTP message 550 no such user\n");
    }
    void failuresLeaveTheDialogReadyForAnotherSend() {
        QFETCH(bool, connects);
        QFETCH(QStringList, replies);
        QFETCH(QString, statusLine);
        connects_ = connects;
        replies_.clear();
        for (const QString& r : replies) replies_.push_back(r.toStdString());
        auto dialog = Dialog();
        dialog->show();
        const QString body = dialog->BodyField()->toPlainText();
        dialog->OnSend();
        QVERIFY(Finished(*dialog));

        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->StatusBox()->toPlainText().endsWith(statusLine),
                 qPrintable(dialog->StatusBox()->toPlainText()));
        // A failed send must leave the log lines unsent, or the next report would skip them.
        QCOMPARE(state_.firstUnsentLine, std::size_t{0});
        QCOMPARE(dialog->BodyField()->toPlainText(), body);
        // QUIT is expected exactly when there was a connection; after a failed connect nobody is
        // there to say goodbye to.
        QCOMPARE(talk_.written.find("QUIT\r\n") != std::string::npos, connects);

        // The next press starts a new conversation from the fields as they stand.
        connects_ = true;
        replies_ = kAcceptingServer;
        talk_.written.clear();
        dialog->OnSend();
        QVERIFY(Finished(*dialog));
        // The failed send used the first socket; the second has its own conversation from the
        // greeting on.
        QCOMPARE(talk_.sockets, 2);
        QVERIFY(dialog->StatusBox()->toPlainText().endsWith(QStringLiteral("Message sent\n")));
        QCOMPARE(state_.firstUnsentLine, SampleLog().size());
    }

    void refusedFieldGetsTheFocus_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("named");
        // One character over the limit of 256, the shortest name that must be refused.
        const QString longName(257, QLatin1Char('s'));
        QTest::newRow("server over 256") << longName << "a@b.example"
                                         << "c@d.example"
                                         << "edit1034"
                                         << "SMTP Server";
        QTest::newRow("from with a bracket") << "mx"
                                             << "Eve <e<v@b.example>"
                                             << "c@d.example"
                                             << "edit1035"
                                             << "From";
        // Passed on as it is, the line break would end the recipient command and begin a second
        // one.
        QTest::newRow("to with a line break") << "mx"
                                              << "a@b.example"
                                              << "c@d.example\nRCPT TO:<x@y>"
                                              << "edit1036"
                                              << "To";
    }
    void refusedFieldGetsTheFocus() {
        QFETCH(QString, server);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, focused);
        QFETCH(QString, named);
        auto dialog = Dialog();
        dialog->ServerField()->setText(server);
        dialog->FromField()->setText(from);
        dialog->ToField()->setText(to);
        // The focus starts in the body, which no row expects, so finding it in the named field
        // proves that the dialog moved it.
        dialog->BodyField()->setFocus();
        dialog->OnSend();

        QCOMPARE(talk_.sockets, 0);
        QCOMPARE(prompter_.boxes.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(prompter_.boxes[0].text).contains(named));
        QVERIFY(dialog->focusWidget() != nullptr);
        QCOMPARE(dialog->focusWidget()->objectName(), focused);
        // A refused send stores nothing: the setting is still the one from init, not the server
        // typed above.
        QCOMPARE(Setting(profile::kMailServer), std::string("mx.local"));
    }

    void ctrlEnterAsksFirstInAnyControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("body, no") << "edit1037" << int(kAnswerNo) << false;
        QTest::newRow("body, yes") << "edit1037" << int(kAnswerYes) << true;
        QTest::newRow("server, no") << "edit1034" << int(kAnswerNo) << false;
        // Enter on a focused button could also press it. One question and one socket show that the
        // key starts a single send.
        QTest::newRow("send button, yes") << "button1068" << int(kAnswerYes) << true;
    }
    void ctrlEnterAsksFirstInAnyControl() {
        QFETCH(QString, control);
        QFETCH(int, answer);
        QFETCH(bool, sent);
        prompter_.answer = answer;
        auto dialog = Dialog();
        dialog->show();
        // The key goes to a focused control, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QString body = dialog->BodyField()->toPlainText();
        auto* widget = dialog->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(Finished(*dialog));

        QCOMPARE(prompter_.boxes.size(), std::size_t{1});
        QCOMPARE(prompter_.boxes[0].text, std::string("Send mail?"));
        QCOMPARE(prompter_.boxes[0].caption, std::string(profile::kAppTitle));
        // After a No the dialog must not even ask for a socket.
        QCOMPARE(talk_.sockets, sent ? 1 : 0);
        // The key never reaches the control: no line break in the body.
        QCOMPARE(dialog->BodyField()->toPlainText(), body);
        QVERIFY(dialog->isVisible());
    }

    void plainEnterSendsFromAFieldAndBreaksTheLineInTheBody() {
        auto dialog = Dialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QString body = dialog->BodyField()->toPlainText();

        dialog->BodyField()->setFocus();
        // With the cursor at the start, the new line break shows up in front of the unchanged
        // body.
        dialog->BodyField()->moveCursor(QTextCursor::Start);
        QTest::keyClick(dialog->BodyField(), Qt::Key_Return);
        QCOMPARE(dialog->BodyField()->toPlainText(), QStringLiteral("\n") + body);
        QCOMPARE(talk_.sockets, 0);

        dialog->ToField()->setFocus();
        QTest::keyClick(dialog->ToField(), Qt::Key_Return);
        QVERIFY(Finished(*dialog));
        QCOMPARE(talk_.sockets, 1);
        QVERIFY(prompter_.boxes.empty());  // no question without Ctrl

        // With no send running, Cancel closes the dialog; during a send it only ends the send.
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void statusBoxKeepsTheLast99Lines() {
        // Failing to connect keeps a send short and gives it the same two status lines each time.
        connects_ = false;
        auto dialog = Dialog();
        // One opening line and two lines a send: 121 lines in all.
        for (int i = 0; i < 60; ++i) {
            dialog->OnSend();
            QVERIFY(Finished(*dialog));
        }
        QPlainTextEdit* box = dialog->StatusBox();
        QCOMPARE(box->blockCount(), 100);  // 99 lines and the empty one after the last break
        QCOMPARE(box->document()->firstBlock().text(),
                 QStringLiteral("Failed to connect to SMTP server "));
        // The text ends with a line break, which leaves an empty block behind the last line.
        QCOMPARE(box->document()->lastBlock().text(), QString());
        QCOMPARE(box->document()->lastBlock().previous().text(),
                 QStringLiteral("Failed to connect to SMTP server "));
        QVERIFY(!box->toPlainText().contains(QStringLiteral("Press 'Send'")));
    }

    void windowKeepsRunningDuringASendAndCancelEndsIt() {
        // Set before the send starts, so the worker is sure to hang in Connect and the test can
        // look at the dialog meanwhile.
        talk_.holdConnect = true;
        auto dialog = Dialog();
        dialog->show();
        dialog->ServerField()->setText(QStringLiteral("mx.local"));
        dialog->OnSend();
        // The event loop runs while the connection attempt hangs.
        QTRY_VERIFY_WITH_TIMEOUT(talk_.connecting.load(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->StatusBox()->toPlainText().endsWith(
                                     QStringLiteral("Connecting to mail server...\n")),
                                 3000);
        QVERIFY(dialog->IsSending());
        QVERIFY(!dialog->SendButton()->isEnabled());

        // Cancel ends the send, not the dialog.
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        talk_.holdConnect = false;
        QVERIFY(Finished(*dialog));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->SendButton()->isEnabled());
        QVERIFY2(dialog->StatusBox()->toPlainText().endsWith(QStringLiteral("Send cancelled\n")),
                 qPrintable(dialog->StatusBox()->toPlainText()));
        // The connection did come up after the release, but the client says no more than goodbye.
        QCOMPARE(talk_.written, std::string("QUIT\r\n"));
        QCOMPARE(state_.firstUnsentLine, std::size_t{0});

        // Closed during a send: the dialog waits for the cancelled send.
        talk_.holdConnect = true;
        // Still true from the first send; without the reset the wait below would pass before the
        // new attempt has begun.
        talk_.connecting = false;
        dialog->OnSend();
        QTRY_VERIFY_WITH_TIMEOUT(talk_.connecting.load(), 3000);
        // reject() waits for the worker on this thread, so nothing could release the connection
        // during that call. It has to be released beforehand.
        talk_.holdConnect = false;
        dialog->reject();
        QVERIFY(!dialog->isVisible());
    }

    void placeholdersAreSelectedAndTheLoginComesFromTheKeyring() {
        // An empty server setting makes the dialog fall back to its placeholder text.
        profile_->settings.WriteProfileString(profile::kMail, profile::kMailServer, "");
        profile_->settings.WriteProfileString(profile::kMail, profile::kMailUserName, "alice");
        profile_->settings.WriteProfileInt(profile::kMail, profile::kMailRequireEncryption, 1);
        // Kept under the placeholder as server name, because that is what the server field holds
        // when the dialog opens and looks for the password.
        secrets_->Store("Enter mail server here", "alice", "kept secret");
        // An empty log names no provider, so the recipient is the default one.
        auto dialog = Dialog({});
        QCOMPARE(dialog->ServerField()->text(), QStringLiteral("Enter mail server here"));
        // The placeholder is selected in full, so the first key typed replaces it.
        QCOMPARE(dialog->ServerField()->selectedText(), dialog->ServerField()->text());
        QCOMPARE(dialog->ToField()->selectedText(),
                 QStringLiteral("Support <support@example.com>"));
        QCOMPARE(dialog->FromField()->selectedText(), dialog->FromField()->text());
        QCOMPARE(dialog->UserField()->text(), QStringLiteral("alice"));
        QCOMPARE(dialog->PasswordField()->text(), QStringLiteral("kept secret"));
        QCOMPARE(dialog->PasswordField()->echoMode(), QLineEdit::Password);
        QVERIFY(dialog->RequireEncryptionBox()->isChecked());

        // Send with the placeholder asks for a server and looks nothing up.
        dialog->OnSend();
        QVERIFY(!dialog->IsSending());
        QCOMPARE(talk_.sockets, 0);
        QCOMPARE(prompter_.boxes.size(), std::size_t{1});
        QCOMPARE(prompter_.boxes[0].text, std::string(mailtext::kServerMissing));
        // The focus goes to the field that has to be filled in.
        QCOMPARE(dialog->focusWidget(), dialog->ServerField());
    }

    void loginPasswordIsKeptOrAskedForAgain() {
        for (bool keyring : {true, false}) {
            secrets_ = std::make_shared<testing::FakeMailSecrets>(keyring);
            // The hello is answered twice, because the client greets again once the connection is
            // encrypted. Only the second answer offers a login.
            replies_ = {"220 mx\r\n",      "250-mx\r\n250 STARTTLS\r\n",
                        "220 go\r\n",      "250-mx\r\n250 AUTH PLAIN\r\n",
                        "235 welcome\r\n", "250 sender ok\r\n",
                        "250 rcpt ok\r\n", "354 go ahead\r\n",
                        "250 queued\r\n",  "221 bye\r\n"};
            // The login line of the first round would otherwise satisfy the search in the second.
            talk_.written.clear();
            auto dialog = Dialog();
            dialog->UserField()->setText(QStringLiteral("alice"));
            dialog->PasswordField()->setText(QStringLiteral("s3cret"));
            dialog->OnSend();
            QVERIFY(Finished(*dialog));
            QVERIFY2(dialog->StatusBox()->toPlainText().endsWith(QStringLiteral("Message sent\n")),
                     qPrintable(dialog->StatusBox()->toPlainText()));
            // AUTH PLAIN carries the user name and the password together in one base64 word, so
            // this line shows that both fields reached the server.
            QVERIFY(talk_.written.find("AUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n") != std::string::npos);
            // Without a keyring the field is emptied, so the next send asks again.
            QCOMPARE(dialog->PasswordField()->text().isEmpty(), !keyring);
            QCOMPARE(secrets_->Kept().size(), keyring ? std::size_t{1} : std::size_t{0});
            QCOMPARE(Setting(profile::kMailUserName), std::string("alice"));
        }
    }

    void mainWindowMailCommandOpensTheDialogWithTheLog() {
        test::TrayRecord tray;
        MonitorBinding binding;
        // The main window uses this shared state and not state_, so it is reset here; init does
        // not touch it.
        MailReportState& state = TheMailReportState();
        state = MailReportState{};
        CWndListDlg window(profile_->settings, prompter_, binding,
                           std::make_unique<test::FakeTrayBackend>(&tray));
        // Creating the window sets the flag, which was cleared just above.
        QVERIFY(state.bannerPresent);
        window.Create();
        for (const std::string& line : SampleLog()) window.AddLine(line);

        QString seenBody;
        bool modal = false;
        // OnCommand does not return while the modal dialog is open. The timer is therefore set
        // beforehand; it fires inside the dialog's own event loop, reads the body and closes the
        // dialog.
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<CMailDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            modal = dialog->isModal();
            seenBody = dialog->BodyField()->toPlainText();
            dialog->reject();
        });
        window.OnCommand(kCmdMail);
        // Also shows that the timer found a mail dialog, since the flag is set nowhere else.
        QVERIFY(modal);
        // The start-up lines are skipped; the first attack entry is there.
        QVERIFY(!seenBody.contains(QStringLiteral("start-up line")));
        QVERIFY(seenBody.contains(QStringLiteral("Hacker IP: 10.0.0.5 (pc1.mail.example.net)")));

        // Any value other than 0 would do; it makes the reset by ClearLog visible. An emptied log
        // has neither start-up lines to skip nor lines already sent.
        state.firstUnsentLine = 7;
        window.Sheet()->Network()->ClearLog();
        QVERIFY(!state.bannerPresent);
        QCOMPARE(state.firstUnsentLine, std::size_t{0});
    }
};

QTEST_MAIN(MailDialogTest)
#include "mail_dialog_test.moc"
