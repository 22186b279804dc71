/*
 * Lays out a fixed dialog in three columns: the icon, the texts with the product link, and the OK
 * button. All the work happens in the constructor; afterwards only the link is kept, for the
 * accessor. The widgets and nested layouts end up owned by the dialog, so none of them is deleted
 * by hand.
 */
#include "shell/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/VersionBanner.h"
#include "shell/CHyperLink.h"
#include "shell/Resources.h"

namespace vellox {

namespace {

constexpr int kAboutIcon = 138;
constexpr int kTitleBitmap = 140;
const char kProductAddress[] = "http://www.brisovan.example/vellox/";
const char kOwnerLine[] = "Copyright (C) 1999 Brisovan Corp.";
const char kLegalText[] =
    "Warning: this program is protected by copyright law. Copying or passing on the program "
    "or any part of it without the owner's permission is not allowed and may be prosecuted.";

// The size is in pixels, so it does not follow the screen's point scaling; the name, owner and
// link lines share this font.
QFont TextFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setUnderline(false);
    return font;
}

}  // namespace

CAboutDlg::CAboutDlg(Prompter* prompter, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Vellox"));
    setObjectName(QStringLiteral("dialog105"));
    auto* layout = new QHBoxLayout(this);

    auto* icon = new QLabel(this);
    icon->setPixmap(LoadIcon(kAboutIcon).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);

    auto* column = new QVBoxLayout;
    auto* title = new QLabel(this);
    title->setPixmap(LoadBitmap(kTitleBitmap));
    column->addWidget(title);
    auto* name = new QLabel(QString::fromUtf8(kVersionBanner), this);
    name->setObjectName(QStringLiteral("text1023"));
    name->setFont(TextFont());
    column->addWidget(name);
    auto* owner = new QLabel(QString::fromUtf8(kOwnerLine), this);
    owner->setObjectName(QStringLiteral("text1024"));
    owner->setFont(TextFont());
    column->addWidget(owner);
    auto* legal = new QLabel(QString::fromUtf8(kLegalText), this);
    legal->setWordWrap(true);
    column->addWidget(legal);
    link_ = new CHyperLink(QString::fromUtf8(kProductAddress), this);
    link_->setObjectName(QStringLiteral("link1021"));
    link_->SetTextFont(TextFont());
    // The pointer is only handed on to the link; the dialog keeps no copy of it.
    link_->SetPrompter(prompter);
    column->addWidget(link_);
    // Stretch 1 gives this column the spare width, which the wrapped legal notice uses.
    layout->addLayout(column, 1);

    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    // The stretch below OK keeps the button at the top of its column.
    buttons->addStretch();
    layout->addLayout(buttons);
    ok->setFocus();
    resize(440, 220);
}

}  // namespace vellox
