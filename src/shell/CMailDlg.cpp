#include "shell/CMailDlg.h"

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
#include "shell/Resources.h"

namespace vellox {

namespace {

constexpr int kServerBitmap = 154;
constexpr int kAddressBitmap = 155;

// The model's texts break lines with "\r\n"; the widgets with "\n".
QString ForWidget(const std::string& text) {
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string FromWidget(const QString& text) { return text.toStdString(); }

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
    picture->setFixedWidth(24);
    return picture;
}

// The model, with the status box redrawn at each change before anything
// else runs: during a send nothing else repaints until the server answers.
MailDialogOptions WithStatusHook(MailDialogOptions options,
                                 std::function<void(const std::string&)> show) {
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

    body_ = new QPlainTextEdit(this);
    body_->setObjectName(IdName("edit", mailtext::kBodyFieldId));
    body_->setLineWrapMode(QPlainTextEdit::NoWrap);
    body_->setTabChangesFocus(true);
    connect(body_, &QPlainTextEdit::textChanged, this, &CMailDlg::LimitBody);

    status_ = new QPlainTextEdit(this);
    status_->setObjectName(IdName("edit", mailtext::kStatusBoxId));
    status_->setReadOnly(true);
    status_->setMaximumHeight(90);

    send_ = new QPushButton(QString::fromUtf8(mailtext::kSendButton), this);
    send_->setObjectName(IdName("button", mailtext::kSendButtonId));
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, &CMailDlg::OnSend);
    cancel_ = new QPushButton(QString::fromUtf8(mailtext::kCancelButton), this);
    cancel_->setObjectName(IdName("button", mailtext::kCancelButtonId));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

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
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(send_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(body_, 1);
    layout->addWidget(status_);
    resize(520, 440);

    // Ctrl+Enter is taken before any control sees it.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

    model_.Open(logLines);
    const MailDialogFields& opened = model_.Fields();
    server_->setText(ForWidget(opened.server));
    from_->setText(ForWidget(opened.from));
    to_->setText(ForWidget(opened.to));
    body_->setPlainText(ForWidget(opened.body));
    server_->setFocus();
}

MailDialogFields CMailDlg::TakeFields() const {
    // The body goes over with "\n" breaks so that its limit counts what the
    // control counts; the message gets "\r\n" when it is built.
    return {FromWidget(server_->text()), FromWidget(from_->text()), FromWidget(to_->text()),
            FromWidget(body_->toPlainText())};
}

void CMailDlg::OnSend() { ShowOutcome(model_.OnSend(TakeFields())); }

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
        case MailField::None:
            break;
    }
}

void CMailDlg::ShowStatus(const std::string& text) {
    status_->setPlainText(ForWidget(text));
    status_->moveCursor(QTextCursor::End);
    status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
    // Drawn now: a send blocks the event loop right after this line.
    status_->viewport()->repaint();
}

void CMailDlg::LimitBody() {
    QTextDocument* document = body_->document();
    const int excess = document->characterCount() - 1 - static_cast<int>(mailtext::kBodyLimit);
    if (excess <= 0) return;
    // What was just typed or pasted ends at the cursor; cut from there back,
    // or from the end when the text came in whole.
    QTextCursor cursor = body_->textCursor();
    int end = cursor.position();
    if (end < excess) end = document->characterCount() - 1;
    int start = end - excess;
    // Never leave half of a surrogate pair.
    if (start > 0 && document->characterAt(start).isLowSurrogate()) --start;
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

bool CMailDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            if (std::optional<MailSendOutcome> outcome = model_.OnCtrlEnter(TakeFields())) {
                ShowOutcome(*outcome);
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vellox
