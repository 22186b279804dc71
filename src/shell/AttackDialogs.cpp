/*
 * Builds two modal dialogs about an attack: one asks whether to disconnect, the other warns and
 * offers not to be shown again. Both place a picture beside wrapped text and keep a hidden label
 * below, which LaterAttacksLabel fills and reveals when there are later attacks to tell of.
 * ShowAttack puts the details under the fixed text, and Run blocks until the dialog closes, then
 * returns the user's answer. Details from an attack are set as plain text, so markup in a host
 * name is not interpreted.
 */
#include "shell/AttackDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/AttackNotices.h"
#include "shell/Resources.h"

namespace vellox {

namespace {

constexpr int kAlertBitmap = 132;
constexpr int kWarningIcon = 152;

const char kAlertText[] =
    "You are INFECTED with trojan virus. It's highly recomended that you disconnect from the "
    "internet and remove the virus.";
const char kWarningText[] =
    "Some one tries to hack YOU. Fortunatly today he could  not do it but hackers active in "
    "your region and they are looking for chance to get a control under your PC.";

// Picture at the left, text at its right; returns the text label.
QLabel* AddPictureAndText(QBoxLayout* row, const QPixmap& picture, const char* text,
                          QWidget* parent) {
    // Both labels belong to `parent`, and Qt deletes them with it.
    auto* image = new QLabel(parent);
    image->setPixmap(picture);
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(image);
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(label, 1);
    return label;
}

QLabel* MakeLaterLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("laterAttacks"));
    label->setTextFormat(Qt::PlainText);  // the latest report's host name is outside text
    label->setWordWrap(true);
    // An explicit hide is needed: a child that was merely never shown would appear together with
    // its dialog.
    label->hide();
    return label;
}

}  // namespace

// Keeps only the pointer; the dialog still owns the label. With a null label, Show does nothing
// and Text is empty.
void LaterAttacksLabel::Attach(QLabel* label) { label_ = label; }

void LaterAttacksLabel::Show(int count, const QString& latest) {
    // A count of zero or less leaves the label as it is; it does not hide one already shown.
    if (label_ == nullptr || count <= 0) return;
    label_->setText(LaterAttacksText(count, latest));
    label_->show();
}

QString LaterAttacksLabel::Text() const {
    // isHidden asks about the label's own state, where isVisible would also need the dialog to be
    // on screen.
    return label_ != nullptr && !label_->isHidden() ? WithoutJoiners(label_->text()) : QString();
}

namespace {

// The dialog's own text, then the attack it is about.
void AddDetails(QLabel* text, const char* fixed, const QString& details) {
    text->setTextFormat(Qt::PlainText);  // the attacker's name is outside text
    // Starts from the fixed text each time, so a second call replaces the earlier details instead
    // of adding to them.
    text->setText(QString::fromUtf8(fixed) + QStringLiteral("\n\n") + KeepTogether(details));
}

}  // namespace

CAlertDlg::CAlertDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vellox Alert"));
    setObjectName(QStringLiteral("dialog131"));
    auto* outer = new QVBoxLayout(this);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout, 1);
    text_ = AddPictureAndText(layout, LoadBitmap(kAlertBitmap), kAlertText, this);
    text_->setObjectName(QStringLiteral("text1026"));
    auto* buttons = new QVBoxLayout;
    disconnect_ = new QPushButton(QStringLiteral("Disconnect"), this);
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    disconnect_->setDefault(true);
    buttons->addWidget(disconnect_);
    buttons->addWidget(continue_);
    buttons->addStretch();
    layout->addLayout(buttons);
    QLabel* later = MakeLaterLabel(this);
    // Placed in the outer layout, so the label runs under the text and the buttons alike.
    outer->addWidget(later);
    later_.Attach(later);
    connect(disconnect_, &QPushButton::clicked, this, &QDialog::accept);
    connect(continue_, &QPushButton::clicked, this, &QDialog::reject);
    // 290 x 79 dialog units.
    resize(436, 128);
}

// True only for Disconnect, which is wired to accept. Continue, Escape and closing the window all
// reject.
bool CAlertDlg::Run() { return exec() == QDialog::Accepted; }

void CAlertDlg::ShowAttack(const QString& details) { AddDetails(text_, kAlertText, details); }

QString CAlertDlg::Text() const { return WithoutJoiners(text_->text()); }

CWarningDlg::CWarningDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Vellox Warning"));
    setObjectName(QStringLiteral("dialog150"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    text_ = AddPictureAndText(row, LoadIcon(kWarningIcon).pixmap(32, 32), kWarningText, this);
    layout->addLayout(row, 1);
    QLabel* later = MakeLaterLabel(this);
    layout->addWidget(later);
    later_.Attach(later);
    auto* bottom = new QHBoxLayout;
    doNotShow_ = new QCheckBox(QStringLiteral("Do not show in the future"), this);
    doNotShow_->setObjectName(QStringLiteral("check1031"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    bottom->addWidget(doNotShow_);
    bottom->addStretch();
    bottom->addWidget(ok_);
    layout->addLayout(bottom);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // 307 x 109 dialog units.
    resize(460, 177);
}

void CWarningDlg::ShowAttack(const QString& details) { AddDetails(text_, kWarningText, details); }

QString CWarningDlg::Text() const { return WithoutJoiners(text_->text()); }

WarningAnswer CWarningDlg::Run() {
    exec();
    return Answer();
}

// Reads the state the dialog ended in, so it has a meaning only once the dialog has been closed.
WarningAnswer CWarningDlg::Answer() const {
    WarningAnswer answer;
    answer.accepted = result() == QDialog::Accepted;
    // The tick counts only together with OK: ticking the box and then pressing Escape gives false
    // for both fields.
    answer.doNotShow = answer.accepted && doNotShow_->isChecked();
    return answer;
}

}  // namespace vellox
