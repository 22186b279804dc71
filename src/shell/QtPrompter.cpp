#include "shell/QtPrompter.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>

namespace vellox {

namespace {

QMessageBox::StandardButtons ButtonsOf(PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case PromptButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case PromptButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error:
            return QMessageBox::Critical;
        case PromptIcon::Warning:
            return QMessageBox::Warning;
        case PromptIcon::Question:
            return QMessageBox::Question;
        case PromptIcon::Information:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int AnswerOf(int button, PromptButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return kAnswerOk;
        case QMessageBox::Yes:
            return kAnswerYes;
        case QMessageBox::No:
            return kAnswerNo;
        case QMessageBox::Cancel:
            return kAnswerCancel;
        default:
            // Closed without a button: what Escape would have chosen.
            return buttons == PromptButtons::Ok      ? kAnswerOk
                   : buttons == PromptButtons::YesNo ? kAnswerNo
                                                     : kAnswerCancel;
    }
}

// Only Yes or No ends it: Escape and the close button are no answers.
class RequiredAnswerBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

    // The message box sets its own window flags while it is laid out, so
    // the stay-on-top hint is added just before it is shown.
    void setVisible(bool visible) override {
        if (visible) setWindowFlag(Qt::WindowStaysOnTopHint, true);
        QMessageBox::setVisible(visible);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

QtPrompter::QtPrompter() = default;

int QtPrompter::AskRequired(const std::string& text, const std::string& caption, PromptIcon icon) {
    int answer = kAnswerCancel;
    calls_.Call([&] {
        RequiredAnswerBox box(IconOf(icon), QString::fromStdString(caption),
                              QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);  // guard values and file names are outside text
        box.setWindowModality(Qt::ApplicationModal);
        // Only a button ends it; anything else is the program ending, which
        // answers nothing.
        const int button = box.exec();
        answer = button == QMessageBox::Yes  ? kAnswerYes
                 : button == QMessageBox::No ? kAnswerNo
                                             : kAnswerCancel;
    });
    return answer;
}

int QtPrompter::Show(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon icon) {
    int answer = kAnswerCancel;
    calls_.Call([&] {
        QMessageBox box(IconOf(icon), QString::fromStdString(caption), QString::fromStdString(text),
                        ButtonsOf(buttons));
        box.setTextFormat(Qt::PlainText);
        answer = AnswerOf(box.exec(), buttons);
    });
    return answer;
}

}  // namespace vellox
