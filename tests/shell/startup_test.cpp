// The program's start-up: the work folder and its message, and a second
// start that only asks the running copy forward.
#include "shell/Startup.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "GuiFakes.h"
#include "shell/CWndListDlg.h"
#include "shell/QtPrompter.h"
#include "shell/SingleInstance.h"

using namespace vellox;

class StartupTest : public QObject {
    Q_OBJECT

    test::MemoryProfile* profile_ = nullptr;
    // One prompter serves all cases, so init must empty its boxes before a case counts them.
    test::FakePrompter prompter_;
    test::TrayRecord tray_;
    QString startDir_;

    // The parts point into this fixture, so they are good only between init and cleanup. The
    // program folder and the notice are left for the case to set.
    StartupParts Parts() {
        StartupParts parts;
        parts.settings = &profile_->settings;
        parts.prompter = &prompter_;
        parts.makeTray = [this] { return std::make_unique<test::FakeTrayBackend>(&tray_); };
        // Process id and case name keep the name apart from a copy on the desktop and from a
        // parallel test run; otherwise the program might find that copy, ask it forward and end
        // without a window.
        parts.instanceName = QStringLiteral("vellox-startup-test-%1-%2")
                                 .arg(getpid())
                                 .arg(QTest::currentTestFunction());
        return parts;
    }

    // Runs the program until its window is there, then closes it.
    int RunAndClose(StartupParts parts, bool* windowSeen) {
        // Queued before the loop starts and fired once inside it, so the window must exist by
        // then. The flag is caught by pointer and has to outlive the run.
        QTimer::singleShot(0, [windowSeen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* window = qobject_cast<CWndListDlg*>(widget)) {
                    *windowSeen = true;
                    window->close();
                }
            }
        });
        return RunDesktopProgram(*qApp, std::move(parts));
    }

  private slots:
    void init() {
        // Made anew for each case and each data row, so nothing stored by one is seen by the next.
        profile_ = new test::MemoryProfile;
        // An adapter is chosen, so the first-start Options sheet stays closed.
        profile_->settings.WriteProfileString(profile::kSettings, profile::kAdapterName, "lo");
        prompter_.boxes.clear();
        startDir_ = QDir::currentPath();
    }
    void cleanup() {
        // The case's temporary folder is already deleted here, and the process may still stand in
        // it. Without this step the next init would save a folder that is gone.
        QDir::setCurrent(startDir_);
        delete profile_;
    }

    // Installed without run.sh, nothing sets "Location": the program's own
    // folder becomes the work folder and is stored, without a box.
    void anInstalledProgramUsesItsOwnFolder() {
        QTemporaryDir installed;
        StartupParts parts = Parts();
        parts.programFolder = installed.path();
        bool windowSeen = false;
        QCOMPARE(RunAndClose(std::move(parts), &windowSeen), 0);
        QVERIFY(windowSeen);
        QVERIFY(prompter_.boxes.empty());
        // Links are resolved on both sides, as the system reports the current folder without them
        // while the temporary path may lead through one. The stored value below is compared as the
        // plain absolute path.
        QCOMPARE(QDir(QDir::currentPath()).canonicalPath(), QDir(installed.path()).canonicalPath());
        QCOMPARE(QString::fromStdString(profile_->settings.GetProfileString(
                     profile::kSettings, profile::kLocation, "")),
                 QDir(installed.path()).absolutePath());
    }

    // A work folder that cannot be used is told once; the program still starts
    // in the folder it was started from, and nothing is stored.
    void anUnusableWorkFolderIsToldOnce_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("programFolder");
        QTest::newRow("no location, program folder gone") << QString() << "/nonexistent/vellox";
        QTest::newRow("location gone") << "/nonexistent/work" << QString();
    }
    void anUnusableWorkFolderIsToldOnce() {
        QFETCH(QString, location);
        QFETCH(QString, programFolder);
        // An empty location leaves the key unwritten, which differs from storing an empty text.
        if (!location.isEmpty()) {
            profile_->settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                                  location.toStdString());
        }
        StartupParts parts = Parts();
        parts.programFolder = programFolder;
        bool windowSeen = false;
        QCOMPARE(RunAndClose(std::move(parts), &windowSeen), 0);
        QVERIFY(windowSeen);
        // QCOMPARE leaves the function on failure, so the box below is read only when there is
        // exactly one.
        QCOMPARE(prompter_.boxes.size(), 1u);
        QCOMPARE(prompter_.boxes[0].text,
                 std::string("Error setting up work folder\nProgram will not work properly."));
        QCOMPARE(QDir::currentPath(), startDir_);
        // Holds for both rows: the unwritten key reads as the default "", and the missing folder's
        // path is still stored as it was.
        QCOMPARE(QString::fromStdString(profile_->settings.GetProfileString(
                     profile::kSettings, profile::kLocation, "")),
                 location);
    }

    void aSettingsProblemIsToldOnceAndTheProgramStarts() {
        QTemporaryDir work;
        // A usable work folder is stored, so the notice is the only box that can come up.
        profile_->settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                              work.path().toStdString());
        StartupParts parts = Parts();
        parts.startupNotice = "The settings folder can't be written";
        bool windowSeen = false;
        QCOMPARE(RunAndClose(std::move(parts), &windowSeen), 0);
        QVERIFY(windowSeen);
        QCOMPARE(prompter_.boxes.size(), 1u);
        QCOMPARE(prompter_.boxes[0].text, std::string("The settings folder can't be written"));
    }

    // RunAndClose is not used here, since it would close the window itself; the signal alone has
    // to end the run.
    void terminationClosesTheWindowThroughItsCloseHandling() {
        QTemporaryDir work;
        profile_->settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                              work.path().toStdString());
        bool windowSeen = false;
        QTimer::singleShot(0, [&windowSeen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<CWndListDlg*>(widget) != nullptr) windowSeen = true;
            }
            // Raised from inside the loop, when the program is already up. Before that, SIGTERM's
            // default action would end the test process.
            std::raise(SIGTERM);
        });
        QCOMPARE(RunDesktopProgram(*qApp, Parts()), 0);
        QVERIFY(windowSeen);
        // The close stored the toggles (names were not resolved: 1), so the
        // window's own close handling ran; -1 would mean nothing was stored.
        QCOMPARE(profile_->settings.GetProfileInt(profile::kSettings, profile::kResolveEnabled, -1),
                 1);
    }

    void locationBecomesTheCurrentFolder() {
        QTemporaryDir work;
        profile_->settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                              work.path().toStdString());
        // Started minimized, the window is still found, because topLevelWidgets() lists hidden
        // windows too.
        profile_->settings.WriteProfileInt(profile::kSettings, profile::kRunMinimized, 1);
        bool windowSeen = false;
        QCOMPARE(RunAndClose(Parts(), &windowSeen), 0);
        QVERIFY(windowSeen);
        QVERIFY(prompter_.boxes.empty());
        QCOMPARE(QDir(QDir::currentPath()).canonicalPath(), QDir(work.path()).canonicalPath());
    }

    void aSecondStartAsksTheFirstAndEnds() {
        StartupParts parts = Parts();
        // Plays the running copy within this process. It takes the name before the parts are moved
        // away below.
        SingleInstance first(parts.instanceName);
        QVERIFY(first.Listen());
        QSignalSpy asked(&first, &SingleInstance::ActivateRequested);
        // Returns at once: no window, no box, the settings untouched.
        QCOMPARE(RunDesktopProgram(*qApp, std::move(parts)), 0);
        // The first copy lives in this same thread and needs a running event loop to report the
        // request; wait() runs one for up to five seconds.
        QVERIFY(asked.wait(5000));
        QVERIFY(prompter_.boxes.empty());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY(qobject_cast<CWndListDlg*>(widget) == nullptr);
        }
    }

    // Last: once the program has ended its questions, no later box opens in
    // this process. A guard question open when SIGTERM comes ends unanswered
    // at once, and the window still closes through its own handling.
    void terminationEndsAnOpenGuardQuestionUnanswered() {
        QTemporaryDir work;
        profile_->settings.WriteProfileString(profile::kSettings, profile::kLocation,
                                              work.path().toStdString());
        QtPrompter questions;
        int answer = -1;
        QElapsedTimer asked;
        qint64 tookMs = -1;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(50, [] { std::raise(SIGTERM); });
            asked.start();
            answer = questions.AskRequired("New record in registry found", "Vellox",
                                           PromptIcon::Information);
            tookMs = asked.elapsed();
        });
        QCOMPARE(RunDesktopProgram(*qApp, Parts()), 0);
        QCOMPARE(answer, kAnswerCancel);
        QVERIFY2(tookMs >= 0 && tookMs < 2000, qPrintable(QString::number(tookMs)));
        QCOMPARE(questions.AskRequired("later", "Vellox", PromptIcon::Information), kAnswerCancel);
        QCOMPARE(profile_->settings.GetProfileInt(profile::kSettings, profile::kResolveEnabled, -1),
                 1);
    }
};

// Supplies the one QApplication that the cases pass on as *qApp, so the program must bear being
// run several times under the same application.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
