#include "shell/QtPrompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <vector>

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

namespace {

// Set on the user-interface thread once the program is ending; the boxes
// open there meanwhile.
bool questionsEnded = false;
std::vector<QPointer<QMessageBox>> openQuestions;

}  // namespace

QtPrompter::QtPrompter() = default;

void QtPrompter::EndQuestions() {
    questionsEnded = true;
    for (const QPointer<QMessageBox>& box : openQuestions) {
        if (box) box->done(QMessageBox::NoButton);
    }
}

int QtPrompter::AskRequired(const std::string& text, const std::string& caption, PromptIcon icon) {
    int answer = kAnswerCancel;
    calls_.Call([&] {
        if (questionsEnded) return;
        RequiredAnswerBox box(IconOf(icon), QString::fromStdString(caption),
                              QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);  // guard values and file names are outside text
        box.setWindowModality(Qt::ApplicationModal);
        openQuestions.emplace_back(&box);
        // Only a button ends it; anything else is the program ending, which
        // answers nothing.
        const int button = box.exec();
        std::erase_if(openQuestions, [&box](const QPointer<QMessageBox>& open) {
            return open.isNull() || open.data() == &box;
        });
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
