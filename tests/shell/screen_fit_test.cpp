// Windows stay on the screen: the frame fitted into the available area, and
// at a scale factor of 2 on a small screen the main window with a size
// stored on a larger one, the Options sheet and a dialog wanting more than
// the screen all come up wholly on it, their bottom rows included.
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <memory>

#include "GuiFakes.h"
#include "options_fakes.h"
#include "shell/COptionsDlg.h"
#include "shell/CWndListDlg.h"
#include "shell/ScreenFit.h"

using namespace vellox;

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// `inner` lies wholly inside `window`'s client area.
bool InsideWindow(const QWidget& window, const QWidget& inner) {
    const QRect rect(inner.mapTo(&window, QPoint(0, 0)), inner.size());
    return window.rect().contains(rect);
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

    ScreenFitFilter filter_;

  private slots:
    void initTestCase() {
        qApp->installEventFilter(&filter_);
        // The offscreen screen at scale 2 is a small one: at most 400 wide.
        QVERIFY2(Available().width() <= 400, qPrintable(QString::number(Available().width())));
    }

    void framesAreFitted_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 640, 400);
        QTest::newRow("fits") << QRect(10, 20, 300, 200) << screen << QRect(10, 20, 300, 200);
        QTest::newRow("too wide and tall")
            << QRect(-40, -30, 1100, 900) << screen << QRect(0, 0, 640, 400);
        QTest::newRow("past the right and bottom")
            << QRect(500, 300, 300, 200) << screen << QRect(340, 200, 300, 200);
        QTest::newRow("title bar above the top")
            << QRect(20, -12, 300, 200) << screen << QRect(20, 0, 300, 200);
        QTest::newRow("panel at the top")
            << QRect(0, 0, 300, 400) << QRect(0, 24, 640, 376) << QRect(0, 24, 300, 376);
        QTest::newRow("second screen")
            << QRect(1200, 100, 500, 300) << QRect(1280, 0, 640, 400) << QRect(1280, 100, 500, 300);
        QTest::newRow("exactly the screen") << screen << screen << screen;
    }
    void framesAreFitted() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(FitFrame(frame, available), fitted);
    }

    void mainWindowWithALargerStoredSize() {
        test::MemoryProfile profile;
        profile.settings.WriteProfileInt(profile::kWindowSize, profile::kWindowWidth, 1200);
        profile.settings.WriteProfileInt(profile::kWindowSize, profile::kWindowHeight, 900);
        test::FakePrompter prompter;
        test::TrayRecord tray;
        std::atomic<std::int32_t> buffers{0};
        std::atomic<std::uint32_t> packets{0};
        MonitorBinding binding;
        binding.buffersFree = &buffers;
        binding.packetsProcessed = &packets;
        {
            CWndListDlg window(profile.settings, prompter, binding,
                               std::make_unique<test::FakeTrayBackend>(&tray));
            QVERIFY(window.Create());
            window.Start();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QRect frame = window.frameGeometry();
            QVERIFY2(Available().contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                 .arg(frame.x())
                                                                 .arg(frame.y())
                                                                 .arg(frame.width())
                                                                 .arg(frame.height())));
            QVERIFY(InsideWindow(window, *window.statusBar()));
            window.close();
        }
        // The size the screen forced is not the user's: the stored one stays
        // for a screen that can hold it.
        QCOMPARE(profile.settings.GetProfileInt(profile::kWindowSize, profile::kWindowWidth, 0),
                 1200);
        QCOMPARE(profile.settings.GetProfileInt(profile::kWindowSize, profile::kWindowHeight, 0),
                 900);
    }

    void optionsSheetAndItsButtons() {
        test::OptionsWorld world;
        world.UseAdapter("eth0", "e1000");
        auto sheet = world.OpenSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        QVERIFY(Available().contains(sheet->frameGeometry()));
        for (QPushButton* button : {sheet->OkButton(), sheet->CancelButton(), sheet->ApplyButton()})
            QVERIFY2(InsideWindow(*sheet, *button), qPrintable(button->text()));
    }

    // The tray icon's window has no frame and is placed by the tray host:
    // it is left where it is.
    void framelessWindowsAreLeftAlone() {
        QWidget icon(nullptr, Qt::Window | Qt::FramelessWindowHint);
        icon.setGeometry(0, 0, 22, 22);
        icon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&icon));
        QCOMPARE(icon.geometry(), QRect(0, 0, 22, 22));
    }

    // A window whose own minimum is larger than the screen still fits.
    void minimumLargerThanTheScreen() {
        QWidget window;
        window.setMinimumSize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Available().contains(window.frameGeometry()));
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
