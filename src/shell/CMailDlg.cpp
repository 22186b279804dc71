#include "shell/CMailDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <utility>

#include "mail/MailTexts.h"
#include "pages/UiThreadCalls.h"
#include "shell/Resources.h"

namespace vellox {

namespace {

constexpr int kServerBitmap = 154;
constexpr int kAddressBitmap = 155;

// The model's texts break lines with "\r\n"; the widgets with "\n".
QString ForWidget(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Gives UTF-8 and leaves "\n" breaks as they are, so this does not undo ForWidget.
std::string FromWidget(const QString& text) { return text.toStdString(); }

// Joins kind and number into an object name by which a widget can be found: "edit" and 12 give
// "edit12".
QString IdName(const char* kind, int id) { return QString::fromLatin1(kind) + QString::number(id); }

QLineEdit* MakeLineField(int id, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(IdName("edit", id));
    return field;
}

QLabel* MakePicture(int bitmap, QWidget* parent) {
    auto* picture = new QLabel(parent);
    // Drawn only once the picture exists.
    if (HasIcon(bitmap)) picture->setPixmap(LoadBitmap(bitmap));
    // The width is fixed even without a picture, so the labels beside it stay aligned.
    picture->setFixedWidth(24);
    return picture;
}

// The model, with the status box redrawn at each change.
MailDialogOptions WithStatusHook(MailDialogOptions options,
                                 std::function<void(const std::string&)> show) {
    // The handler already in options is moved into the new one before being replaced, so both run:
    // first the status box, then the caller's own, if there is one.
    options.onStatusChanged = [show = std::move(show),
                               also = std::move(options.onStatusChanged)](const std::string& text) {
        show(text);
        if (also) also(text);
    };
    return options;
}

}  // namespace

CMailDlg::CMailDlg(Prompter& prompter, const std::vector<std::string>& logLines, QWidget* parent,
                   MailDialogOptions options, MailReportState& state)
    : QDialog(parent),
      model_(state, prompter, WithStatusHook(std::move(options), [this](const std::string& text) {
                 ShowStatus(text);
             })) {
    setWindowTitle(QString::fromUtf8(mailtext::kDialogTitle));
    setObjectName(IdName("dialog", mailtext::kDialogId));

    server_ = MakeLineField(mailtext::kServerFieldId, this);
    from_ = MakeLineField(mailtext::kFromFieldId, this);
    to_ = MakeLineField(mailtext::kToFieldId, this);
    user_ = MakeLineField(mailtext::kUserFieldId, this);
    password_ = MakeLineField(mailtext::kPasswordFieldId, this);
    password_->setEchoMode(QLineEdit::Password);
    requireTls_ = new QCheckBox(QString::fromUtf8(mailtext::kRequireTlsLabel), this);
    requireTls_->setObjectName(IdName("check", mailtext::kRequireTlsId));
    useProgram_ = new QCheckBox(QString::fromUtf8(mailtext::kUseMailProgramLabel), this);
    useProgram_->setObjectName(IdName("check", mailtext::kUseMailProgramId));
    program_ = MakeLineField(mailtext::kMailProgramFieldId, this);

    body_ = new QPlainTextEdit(this);
    body_->setObjectName(IdName("edit", mailtext::kBodyFieldId));
    body_->setLineWrapMode(QPlainTextEdit::NoWrap);
    body_->setTabChangesFocus(true);
    connect(body_, &QPlainTextEdit::textChanged, this, &CMailDlg::LimitBody);

    status_ = new QPlainTextEdit(this);
    status_->setObjectName(IdName("edit", mailtext::kStatusBoxId));
    status_->setReadOnly(true);
    // Room for the steps of a Test.
    status_->setMaximumHeight(120);

    send_ = new QPushButton(QString::fromUtf8(mailtext::kSendButton), this);
    send_->setObjectName(IdName("button", mailtext::kSendButtonId));
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, &CMailDlg::OnSend);
    test_ = new QPushButton(QString::fromUtf8(mailtext::kTestButton), this);
    test_->setObjectName(IdName("button", mailtext::kTestButtonId));
    test_->setAutoDefault(false);
    connect(test_, &QPushButton::clicked, this, &CMailDlg::OnTest);
    cancel_ = new QPushButton(QString::fromUtf8(mailtext::kCancelButton), this);
    cancel_->setObjectName(IdName("button", mailtext::kCancelButtonId));
    connect(cancel_, &QPushButton::clicked, this, &CMailDlg::OnCancel);

    auto* fields = new QGridLayout;
    const struct {
        int bitmap;
        const char* label;
        QLineEdit* field;
    } rows[] = {{kServerBitmap, mailtext::kServerLabel, server_},
                {kAddressBitmap, mailtext::kFromLabel, from_},
                {kAddressBitmap, mailtext::kToLabel, to_}};
    for (int row = 0; row < 3; ++row) {
        fields->addWidget(MakePicture(rows[row].bitmap, this), row, 0);
        auto* label = new QLabel(QString::fromUtf8(rows[row].label), this);
        label->setBuddy(rows[row].field);
        fields->addWidget(label, row, 1);
        fields->addWidget(rows[row].field, row, 2);
    }
    // The login: user name and password on one row, then the encryption switch.
    auto* userLabel = new QLabel(QString::fromUtf8(mailtext::kUserLabel), this);
    userLabel->setBuddy(user_);
    auto* passwordLabel = new QLabel(QString::fromUtf8(mailtext::kPasswordLabel), this);
    passwordLabel->setBuddy(password_);
    auto* login = new QHBoxLayout;
    login->addWidget(user_, 1);
    login->addWidget(passwordLabel);
    login->addWidget(password_, 1);
    fields->addWidget(userLabel, 3, 1);
    fields->addLayout(login, 3, 2);
    fields->addWidget(requireTls_, 4, 2);
    // The other route: the system's mail program, and which one.
    fields->addWidget(useProgram_, 5, 2);
    auto* programLabel = new QLabel(QString::fromUtf8(mailtext::kMailProgramLabel), this);
    programLabel->setBuddy(program_);
    fields->addWidget(programLabel, 6, 1);
    fields->addWidget(program_, 6, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(send_);
    buttons->addWidget(test_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(body_, 1);
    layout->addWidget(status_);
    resize(560, 500);

    // Ctrl+Enter is taken before any control sees it.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    model_.Open(logLines);
    const MailDialogFields& opened = model_.Fields();
    server_->setText(ForWidget(opened.server));
    from_->setText(ForWidget(opened.from));
    to_->setText(ForWidget(opened.to));
    body_->setPlainText(ForWidget(opened.body));
    user_->setText(ForWidget(opened.userName));
    password_->setText(QString::fromStdString(opened.password));
    requireTls_->setChecked(opened.requireEncryption);
    useProgram_->setChecked(opened.useMailProgram);
    program_->setText(ForWidget(opened.mailProgram));
    // The program's field matters only on its route.
    program_->setEnabled(opened.useMailProgram);
    connect(useProgram_, &QCheckBox::toggled, program_, &QWidget::setEnabled);
    // The texts put into empty fields are shown selected, so typing replaces them.
    const std::string seededFrom = std::string(" <") + mailtext::kSenderPlaceholderAddress + ">";
    if (opened.to == mailtext::kRecipientPlaceholder) to_->selectAll();
    if (opened.from.size() >= seededFrom.size() &&
        opened.from.compare(opened.from.size() - seededFrom.size(), seededFrom.size(),
                            seededFrom) == 0) {
        from_->selectAll();
    }
    server_->setFocus();
    if (opened.server == mailtext::kServerPlaceholder) server_->selectAll();
}

CMailDlg::~CMailDlg() { StopSend(); }

void CMailDlg::StopSend() {
    cancelSend_ = true;
    // A worker waiting for this thread is let go; every wait of the send
    // looks at the flag at least every 100 ms.
    if (calls_) calls_->CallOff();
    if (!worker_.joinable()) return;
    worker_.join();
    // The end never reached this thread: what the server accepted still moves
    // the first unsent line, so that it isn't mailed twice.
    if (sending_) model_.FinishSend(lastReport_);
    sending_ = false;
}

void CMailDlg::done(int result) {
    if (sending_) StopSend();
    QDialog::done(result);
}

// During a send this just raises the flag and returns, so the window stays responsive; the worker
// then finishes and SendEnded restores the button. Without a send it closes the dialog.
void CMailDlg::OnCancel() {
    if (sending_) {
        cancelSend_ = true;
        return;
    }
    reject();
}

MailDialogFields CMailDlg::TakeFields() const {
    // The body goes over with "\n" breaks so that its limit counts what the
    // control counts; the message gets "\r\n" when it is built.
    return {
        FromWidget(server_->text()),      FromWidget(from_->text()), FromWidget(to_->text()),
        FromWidget(body_->toPlainText()), FromWidget(user_->text()), FromWidget(password_->text()),
        requireTls_->isChecked(),         useProgram_->isChecked(),  FromWidget(program_->text())};
}

void CMailDlg::OnSend() { StartWorker(false); }

void CMailDlg::OnTest() { StartWorker(true); }

void CMailDlg::StartWorker(bool test) {
    if (sending_) return;
    MailSendJob job;
    if (std::optional<MailSendOutcome> refused = model_.PrepareSend(TakeFields(), job)) {
        ShowOutcome(*refused);
        return;
    }
    if (worker_.joinable()) worker_.join();
    sending_ = true;
    testing_ = test;
    cancelSend_ = false;
    lastReport_ = {};
    send_->setEnabled(false);
    test_->setEnabled(false);
    // Each status line and the end run on this thread through blocking
    // calls; the destructor calls them off and joins the worker.
    calls_ = std::make_unique<UiThreadCalls>();
    worker_ = std::thread([this, test, calls = calls_.get(), job = std::move(job)] {
        auto line = [this, calls](const std::string& text) {
            calls->Call([this, &text] { model_.Status(text); });
        };
        auto waiting = [this, calls](const std::string& text) {
            calls->Call([this, &text] { model_.StatusWaiting(text); });
        };
        MailSendReport report;
        if (test) {
            report.result = RunMailTest(job, line, &cancelSend_, waiting)
                                ? MailSendResult::Sent
                                : MailSendResult::SendFailed;
        } else {
            report = RunMailSend(job, line, &cancelSend_, waiting);
            // Kept for a dialog that closes before the end is shown: the
            // mails the server accepted count as sent all the same.
            lastReport_ = report;
        }
        calls->Call([this, report] { SendEnded(report); });
    });
}

void CMailDlg::SendEnded(const MailSendReport& report) {
    // The worker ends once this returns; the next send or the destructor joins it.
    sending_ = false;
    send_->setEnabled(true);
    test_->setEnabled(true);
    // A test moves no line and keeps no password.
    if (testing_) {
        testing_ = false;
        emit sendFinished(static_cast<int>(report.result));
        return;
    }
    model_.FinishSend(report);
    // Without a secret service the password is asked for at every send.
    if (report.result == MailSendResult::Sent && !model_.PasswordKept()) password_->clear();
    emit sendFinished(static_cast<int>(report.result));
}

void CMailDlg::ShowOutcome(const MailSendOutcome& outcome) {
    if (outcome.result != MailSendResult::Refused) return;
    switch (outcome.focus) {
        case MailField::Server:
            server_->setFocus();
            break;
        case MailField::From:
            from_->setFocus();
            break;
        case MailField::To:
            to_->setFocus();
            break;
        case MailField::Body:
            body_->setFocus();
            break;
        case MailField::UserName:
            user_->setFocus();
            break;
        case MailField::Password:
            password_->setFocus();
            break;
        case MailField::MailProgram:
            program_->setFocus();
            break;
        case MailField::None:
            break;
    }
}

// The text replaces the whole box, so it must be the complete status and not just the newest line.
// Replacing it puts the view back at the top, hence the scroll to the end.
void CMailDlg::ShowStatus(const std::string& text) {
    status_->setPlainText(ForWidget(text));
    status_->moveCursor(QTextCursor::End);
    status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
}

// Keeps the body within kBodyLimit characters after each change. Removing text emits textChanged
// again, and that nested call finds no excess and returns.
void CMailDlg::LimitBody() {
    QTextDocument* document = body_->document();
    // characterCount includes the document's closing paragraph separator, which is not part of the
    // text, hence the 1 taken off.
    const int excess = document->characterCount() - 1 - static_cast<int>(mailtext::kBodyLimit);
    if (excess <= 0) return;
    // What was just typed or pasted ends at the cursor; cut from there back,
    // or from the end when the text came in whole.
    QTextCursor cursor = body_->textCursor();
    int end = cursor.position();
    // With 5 characters too many and the cursor at 20, positions 15 to 20 are removed. With the
    // cursor at 3 there are not enough characters before it, so the last 5 of the text go instead.
    if (end < excess) end = document->characterCount() - 1;
    int start = end - excess;
    // Never leave half of a surrogate pair.
    if (start > 0 && document->characterAt(start).isLowSurrogate()) --start;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Ctrl+Enter on either Enter key asks for confirmation and then sends, which the Send button does
// without asking. The key is swallowed even during a send or after a "no", so it does not reach
// the focused control.
bool CMailDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            if (!sending_ && model_.ConfirmSend()) OnSend();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vellox
