/*
 * Makes a text label act as a link. The mouse, key, focus and hover handlers update flags or start
 * an open, and ApplyLook turns those flags and the option bits into colour, font, cursor and size
 * policy, so it has to run after each change to them. An open goes through the desktop opener,
 * which answers through a callback; Opened then either marks the link visited or reports the
 * failure.
 */
#include "shell/CHyperLink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "platform/Prompter.h"
#include "shell/DesktopOpen.h"
#include "shell/StringTable.h"

namespace vellox {

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFocusPolicy(Qt::StrongFocus);
    SetTarget(text);
    ApplyLook();
}

void CHyperLink::SetTarget(const QString& target) {
    // Label and target fill in for each other: an empty label shows the target, and an empty
    // target becomes the label text. SetTarget("") on a label reading "Home" therefore leaves
    // "Home" as the target.
    target_ = target;
    if (text().isEmpty()) setText(target_);
    if (target_.isEmpty()) target_ = text();
    setToolTip(target_);
    ApplyLook();
}

void CHyperLink::SetOptions(unsigned options) {
    options_ = options;
    ApplyLook();
}

void CHyperLink::SetTextFont(const QFont& font) {
    // ApplyLook must follow, because it sets the underline from the options whatever the new font
    // says.
    setFont(font);
    ApplyLook();
}

QColor CHyperLink::LinkColour(bool hover, bool focus, bool visited, unsigned options) {
    // The first match wins: hover, then focus, then visited. A visited link under the pointer is
    // blue while kUseHover is set and goes back to grey once pointer and focus have left.
    if (hover && (options & kUseHover)) return QColor(0, 0, 255);
    if (focus && !(options & kNoFocusColour)) return QColor(0, 160, 230);
    if (visited) return QColor(100, 100, 100);
    return QColor(0, 0, 0);
}

QString CHyperLink::OpenErrorText(int code) {
    switch (code) {
        case 0:
            return QStringLiteral("The operating system is out\nof memory or resources.");
        case 2:
            return QStringLiteral("The specified file was not found.");
        case 3:
            return QStringLiteral("The specified path was not found.");
        case 5:
            return QStringLiteral("The operating system denied\naccess to the specified file.");
        case 8:
            return QStringLiteral("There was not enough memory to complete the operation.");
        case 11:
            return QStringLiteral(
                "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        case 26:
            return QStringLiteral("A sharing violation occurred. ");
        case 27:
            return QStringLiteral("The filename association is\nincomplete or invalid.");
        case 28:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because the request timed out.");
        case 29:
            return QStringLiteral("The DDE transaction failed.");
        case 30:
            return QStringLiteral(
                "The DDE transaction could not\nbe completed because other DDE "
                "transactions\nwere being processed.");
        case 31:
            return QStringLiteral(
                "There is no application associated\nwith the given filename extension.");
        case 32:
            return QStringLiteral("The specified dynamic-link library was not found.");
        default:
            // Codes without a text of their own keep their number: 4 gives "Unknown Error (4)
            // occurred."
            return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

void CHyperLink::OpenTarget() {
    // The answer may come after the label has been deleted; the guarded pointer is then null and
    // the result is dropped.
    QPointer<CHyperLink> self(this);
    CurrentDesktopOpener()(target_, [self](int result) {
        if (self) self->Opened(result);
    });
}

void CHyperLink::Opened(int result) {
    // 32 is still a failure with its own message, so success starts at 33.
    if (result > 32) {
        visited_ = true;
        ApplyLook();
        return;
    }
    QApplication::beep();
    if (prompter_ != nullptr) {
        const QString text = QStringLiteral("Can't open link:\n\n") + OpenErrorText(result);
        prompter_->Show(text.toStdString(), LoadString(57344).toStdString(), PromptButtons::Ok,
                        PromptIcon::Warning);
    }
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    if (options_ & kFocusOnClick) setFocus(Qt::MouseFocusReason);
    // Set even without kFocusOnClick, since the release handler opens the link only while this
    // flag is up.
    focus_ = true;
    ApplyLook();
    if (options_ & kOpenOnPress) OpenTarget();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    // With kOpenOnPress the press has already opened the target, so one click opens it once.
    // Otherwise, losing the focus between press and release clears the flag and cancels the open.
    if (focus_ && !(options_ & kOpenOnPress)) OpenTarget();
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        OpenTarget();
        return;
    }
    QLabel::keyPressEvent(event);
}

void CHyperLink::focusInEvent(QFocusEvent* event) {
    focus_ = true;
    ApplyLook();
    QLabel::focusInEvent(event);
}

void CHyperLink::focusOutEvent(QFocusEvent* event) {
    focus_ = false;
    // Hover is dropped along with the focus and comes back only with the next enter event.
    hover_ = false;
    ApplyLook();
    QLabel::focusOutEvent(event);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    hover_ = true;
    ApplyLook();
    QLabel::enterEvent(event);
}

void CHyperLink::leaveEvent(QEvent* event) {
    hover_ = false;
    ApplyLook();
    QLabel::leaveEvent(event);
}

void CHyperLink::ApplyLook() {
    QPalette look = palette();
    look.setColor(QPalette::WindowText, TextColour());
    setPalette(look);
    setAutoFillBackground(false);
    // Starts from the current font, so family and size survive and just the underline is replaced.
    QFont linkFont = font();
    linkFont.setUnderline(options_ & kUnderline);
    QLabel::setFont(linkFont);
    if (options_ & kNoHandCursor) {
        unsetCursor();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    // The height is fixed either way; kAutoSize also stops a layout from stretching or shrinking
    // the width.
    setSizePolicy((options_ & kAutoSize) ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                  QSizePolicy::Fixed);
    update();
}

}  // namespace vellox
