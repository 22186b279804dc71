// The desktop prompter: each button, Escape and the window's close button of
// every button set give the answer the caller acts on (a guard's undo, a
// termination), with the text, caption and icon asked for; and a caller on
// another thread gets its box on the user-interface thread.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "ShownText.h"
#include "shell/QtPrompter.h"

using namespace vellox;

// Opens real message boxes through QtPrompter and answers them the way a user would. Showing a box
// blocks the caller, so each test first queues a timer that waits for the modal box, notes how it
// looks and then clicks, presses Escape or closes it. The prompter's return value is then compared
// with the expected answer. One test asks from a second thread while the test thread keeps its
// event loop running.
Q_DECLARE_METATYPE(PromptButtons)
Q_DECLARE_METATYPE(PromptIcon)

namespace {

// Travels through the test rows as an int, because only the two prompt enums above are declared as
// metatypes, which Qt Test needs for a column.
enum class Act { ClickOk, ClickCancel, ClickYes, ClickNo, Escape, CloseButton };

// What the box looked like when it came up.
struct SeenBox {
    // Stays false if no box came up within the time allowed, so a test can tell that apart from a
    // box with wrong contents.
    bool seen = false;
    QString text;
    QString shownText;  // as Qt renders it
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Whether the box was handled on the thread that QApplication lives in.
    bool onUiThread = false;
};

// Acts on the box as soon as it is up (bounded: about five seconds).
void ActOnTheBoxWhenItComes(Act act, SeenBox* seen, int triesLeft = 500) {
    // Everything is captured by value, since this call has returned long before the timer fires.
    // Only the SeenBox is reached through a pointer, so it must outlive the box. One first look
    // and 500 repeats of 10 ms each give the five seconds.
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (triesLeft > 0) ActOnTheBoxWhenItComes(act, seen, triesLeft - 1);
            return;
        }
        // Noted before acting, because the action below ends the box and it may be gone
        // afterwards.
        seen->seen = true;
        seen->text = box->text();
        seen->shownText = test::Shown(*box);
        seen->title = box->windowTitle();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->onUiThread = QThread::currentThread() == qApp->thread();
        auto click = [box](QMessageBox::StandardButton which) {
            if (QAbstractButton* button = box->button(which)) button->click();
        };
        switch (act) {
            case Act::ClickOk:
                click(QMessageBox::Ok);
                break;
            case Act::ClickCancel:
                click(QMessageBox::Cancel);
                break;
            case Act::ClickYes:
                click(QMessageBox::Yes);
                break;
            case Act::ClickNo:
                click(QMessageBox::No);
                break;
            case Act::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Act::CloseButton:
                box->close();  // what the title bar's close button sends
                break;
        }
    });
}

}  // namespace

class QtPrompterTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row is one way to end one button set: the buttons asked for, the action, the answer
    // expected and the standard buttons the box must show.
    void eachButtonKeyAndCloseGivesItsAnswer_data() {
        QTest::addColumn<PromptButtons>("buttons");
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("shownButtons");
        // Standard buttons are bit flags, so a set is the OR of its members and one comparison
        // finds both a missing and an extra button.
        const int ok = QMessageBox::Ok, okCancel = QMessageBox::Ok | QMessageBox::Cancel,
                  yesNo = QMessageBox::Yes | QMessageBox::No,
                  yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        auto row = [](const char* name, PromptButtons buttons, Act act, int answer, int shown) {
            QTest::newRow(name) << buttons << static_cast<int>(act) << answer << shown;
        };
        row("Ok: OK", PromptButtons::Ok, Act::ClickOk, kAnswerOk, ok);
        // With a single button there is nothing to refuse, so Escape and the close button count as
        // OK.
        row("Ok: Esc", PromptButtons::Ok, Act::Escape, kAnswerOk, ok);
        row("Ok: close", PromptButtons::Ok, Act::CloseButton, kAnswerOk, ok);
        row("OkCancel: OK", PromptButtons::OkCancel, Act::ClickOk, kAnswerOk, okCancel);
        row("OkCancel: Cancel", PromptButtons::OkCancel, Act::ClickCancel, kAnswerCancel, okCancel);
        row("OkCancel: Esc", PromptButtons::OkCancel, Act::Escape, kAnswerCancel, okCancel);
        row("OkCancel: close", PromptButtons::OkCancel, Act::CloseButton, kAnswerCancel, okCancel);
        row("YesNo: Yes", PromptButtons::YesNo, Act::ClickYes, kAnswerYes, yesNo);
        row("YesNo: No", PromptButtons::YesNo, Act::ClickNo, kAnswerNo, yesNo);
        // Without a Cancel button, leaving the box means No, never Yes.
        row("YesNo: Esc", PromptButtons::YesNo, Act::Escape, kAnswerNo, yesNo);
        row("YesNo: close", PromptButtons::YesNo, Act::CloseButton, kAnswerNo, yesNo);
        row("YesNoCancel: Yes", PromptButtons::YesNoCancel, Act::ClickYes, kAnswerYes,
            yesNoCancel);
        row("YesNoCancel: No", PromptButtons::YesNoCancel, Act::ClickNo, kAnswerNo, yesNoCancel);
        row("YesNoCancel: Cancel", PromptButtons::YesNoCancel, Act::ClickCancel, kAnswerCancel,
            yesNoCancel);
        // Once Cancel is offered, Escape and the close button mean Cancel and no longer No, so the
        // caller can tell the two apart.
        row("YesNoCancel: Esc", PromptButtons::YesNoCancel, Act::Escape, kAnswerCancel,
            yesNoCancel);
        row("YesNoCancel: close", PromptButtons::YesNoCancel, Act::CloseButton, kAnswerCancel,
            yesNoCancel);
    }
    void eachButtonKeyAndCloseGivesItsAnswer() {
        QFETCH(PromptButtons, buttons);
        QFETCH(int, act);
        QFETCH(int, answer);
        QFETCH(int, shownButtons);
        QtPrompter prompter;
        SeenBox seen;
        // Has to come before Show(), which returns only after the box has been answered.
        ActOnTheBoxWhenItComes(static_cast<Act>(act), &seen);
        const int got = prompter.Show("Delete the entry?", "Vellox", buttons, PromptIcon::Question);
        // Checked before the answer, so that a box that never appeared is reported as such.
        QVERIFY(seen.seen);
        QCOMPARE(got, answer);
        QCOMPARE(static_cast<int>(seen.buttons), shownButtons);
    }

    void textCaptionAndIconAreShown_data() {
        QTest::addColumn<PromptIcon>("icon");
        QTest::addColumn<int>("shownIcon");
        QTest::newRow("none") << PromptIcon::None << static_cast<int>(QMessageBox::NoIcon);
        QTest::newRow("error") << PromptIcon::Error << static_cast<int>(QMessageBox::Critical);
        QTest::newRow("warning") << PromptIcon::Warning << static_cast<int>(QMessageBox::Warning);
        QTest::newRow("question") << PromptIcon::Question
                                  << static_cast<int>(QMessageBox::Question);
        QTest::newRow("information")
            << PromptIcon::Information << static_cast<int>(QMessageBox::Information);
    }
    void textCaptionAndIconAreShown() {
        QFETCH(PromptIcon, icon);
        QFETCH(int, shownIcon);
        QtPrompter prompter;
        SeenBox seen;
        ActOnTheBoxWhenItComes(Act::ClickOk, &seen);
        // A file name is outside text: markup in it shows as it is.
        const QString text = "Unable to open the help file /x/" + test::kMarkupHost;
        QCOMPARE(prompter.Show(text.toStdString(), "Vellox Error", PromptButtons::Ok, icon),
                 kAnswerOk);
        QVERIFY(seen.seen);
        // Both views are needed. The text as set shows that the prompter did not alter it, and the
        // text as rendered shows that Qt did not take it for markup.
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.shownText, text);
        QCOMPARE(seen.title, QStringLiteral("Vellox Error"));
        QCOMPARE(static_cast<int>(seen.icon), shownIcon);
    }

    // The guard's questions: Escape and the close button leave the box up, in
    // front of every window, until Yes or No.
    void aRequiredQuestionIsAnsweredOnlyByYesOrNo_data() {
        // Only the two buttons are rows here; Escape and close are tried in every row and must not
        // end the question.
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << static_cast<int>(QMessageBox::Yes) << static_cast<int>(kAnswerYes);
        QTest::newRow("No") << static_cast<int>(QMessageBox::No) << static_cast<int>(kAnswerNo);
    }
    void aRequiredQuestionIsAnsweredOnlyByYesOrNo() {
        QFETCH(int, click);
        QFETCH(int, answer);
        QtPrompter prompter;
        bool stayedUp = false;
        bool onTop = false;
        QString shown;
        // A std::function, since the lambda calls itself to try again. It and the results are
        // captured by reference, which works because AskRequired() keeps this frame alive while
        // the timers run.
        std::function<void(int)> act = [&](int triesLeft) {
            // triesLeft is copied, as it is a parameter that no longer exists when the timer
            // fires.
            QTimer::singleShot(10, [&, triesLeft] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    if (triesLeft > 0) act(triesLeft - 1);
                    return;
                }
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                shown = test::Shown(*box);
                // Both ways out are tried in a row, before any button is clicked.
                QTest::keyClick(box, Qt::Key_Escape);
                box->close();
                // The wait of 50 ms lets the event loop carry out a close, if there is one, before
                // the box is looked at. Only then is the real answer clicked, which lets
                // AskRequired() return.
                QTimer::singleShot(50, [&, box] {
                    stayedUp = box->isVisible();
                    box->button(static_cast<QMessageBox::StandardButton>(click))->click();
                });
            });
        };
        act(500);
        // A guard value is outside text (Qt guesses from the first line only).
        const QString question = "Value data:   " + test::kMarkupHost + "\nUndo the change?";
        const int got =
            prompter.AskRequired(question.toStdString(), "Vellox", PromptIcon::Information);
        QCOMPARE(shown, question);
        QVERIFY(stayedUp);
        QVERIFY(onTop);
        QCOMPARE(got, answer);
    }

    // The monitor thread's question: the box comes up on the user-interface
    // thread, and the caller gets the answer when it is given.
    void aCallerOnAnotherThreadWaitsForTheAnswer() {
        QtPrompter prompter;
        SeenBox seen;
        // -1 means no answer yet. It is atomic because the caller's thread writes it while this
        // one polls it.
        std::atomic<int> got{-1};
        std::thread caller([&] {
            got = prompter.Show("Undo the change?", "Vellox", PromptButtons::YesNo,
                                PromptIcon::Question);
        });
        // Queued on this thread, whose event loop runs the timer and the box.
        ActOnTheBoxWhenItComes(Act::ClickYes, &seen);
        // Waits with the event loop running, which the box needs to appear and be clicked. Joining
        // the thread here would block both sides: the caller waits for the answer and this thread
        // for the caller. The 10 seconds leave room for the five of the helper.
        QTRY_VERIFY_WITH_TIMEOUT(got.load() != -1, 10000);
        caller.join();
        QVERIFY(seen.seen);
        // The question was asked from the other thread, so this proves that it was handed over and
        // not shown where it was asked.
        QVERIFY(seen.onUiThread);
        QCOMPARE(got.load(), kAnswerYes);
        QCOMPARE(seen.text, QStringLiteral("Undo the change?"));
    }
};

QTEST_MAIN(QtPrompterTest)
#include "qt_prompter_test.moc"
