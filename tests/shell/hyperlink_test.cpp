// The link control: colours by state, opening on press or Space, the
// visited state, and the failure message by code.
#include <QTest>

#include "GuiFakes.h"
#include "shell/CHyperLink.h"
#include "shell/DesktopOpen.h"

using namespace vellox;

// Tests the link control with a replaced desktop opener, so no program is started. The replacement
// notes the target in opened_ and calls the callback at once with result_, which lets a test check
// the visited state right after a press. Colours and error texts are checked through static
// functions without a window. The opener is shared by the whole process, so init installs the
// replacement before each test and cleanupTestCase puts the real one back.
class HyperlinkTest : public QObject {
    Q_OBJECT

    std::vector<QString> opened_;
    // The code handed to the callback; a test sets it before opening to play a failure.
    int result_ = kOpenSucceeded;

  private slots:
    void init() {
        opened_.clear();
        result_ = kOpenSucceeded;
        // The lambda holds this, so it must not stay installed after the test object is gone.
        CurrentDesktopOpener() = [this](const QString& target, const OpenDone& done) {
            opened_.push_back(target);
            done(result_);
        };
    }
    void cleanupTestCase() { CurrentDesktopOpener() = OpenWithDefaultHandler; }

    void colours_data() {
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("visited");
        QTest::addColumn<unsigned>("options");
        QTest::addColumn<QColor>("colour");
        const unsigned defaults = CHyperLink::kDefaultOptions;
        QTest::newRow("plain") << false << false << false << defaults << QColor(0, 0, 0);
        QTest::newRow("visited") << false << false << true << defaults << QColor(100, 100, 100);
        // The rows give the order of precedence: focus wins over visited here, and hover wins over
        // both in the next row.
        QTest::newRow("visited, focus") << false << true << true << defaults << QColor(0, 160, 230);
        QTest::newRow("visited, hover") << true << true << true << defaults << QColor(0, 0, 255);
        // The pointer is over the link, but these options lack the hover bit, so the colour falls
        // back to that of a visited link.
        QTest::newRow("hover without its option")
            << true << false << true << 0x18u << QColor(100, 100, 100);
        // Adding this bit to the defaults makes a focused, unvisited link look plain.
        QTest::newRow("focus colour switched off")
            << false << true << false << (defaults | 0x40u) << QColor(0, 0, 0);
    }
    void colours() {
        QFETCH(bool, hover);
        QFETCH(bool, focus);
        QFETCH(bool, visited);
        QFETCH(unsigned, options);
        QFETCH(QColor, colour);
        QCOMPARE(CHyperLink::LinkColour(hover, focus, visited, options), colour);
    }

    void textIsTheTargetAndItsTip() {
        CHyperLink link("http://host.example/");
        QCOMPARE(link.Target(), QStringLiteral("http://host.example/"));
        QCOMPARE(link.toolTip(), QStringLiteral("http://host.example/"));
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
        CHyperLink empty("");
        // A link built without text shows its target once that is set.
        empty.SetTarget("http://other.example/");
        QCOMPARE(empty.text(), QStringLiteral("http://other.example/"));
    }

    void pressOpensTakesFocusAndMarksVisited() {
        CHyperLink link("http://host.example/");
        link.show();
        QTest::mousePress(&link, Qt::LeftButton);
        QCOMPARE(opened_, std::vector<QString>{"http://host.example/"});
        QVERIFY(link.Visited());
        QVERIFY(link.HasFocusFlag());
        QTest::mouseRelease(&link, Qt::LeftButton);
        QCOMPARE(opened_.size(), 1u);  // not again on release
        // Space opens the link again although it is already visited; other keys, such as A below,
        // do nothing.
        QTest::keyClick(&link, Qt::Key_Space);
        QCOMPARE(opened_.size(), 2u);
        QTest::keyClick(&link, Qt::Key_A);
        QCOMPARE(opened_.size(), 2u);
    }

    void withoutOpenOnPressItOpensOnRelease() {
        CHyperLink link("http://host.example/");
        // Clears just the one bit, so the other defaults still apply.
        link.SetOptions(CHyperLink::kDefaultOptions & ~CHyperLink::kOpenOnPress);
        link.show();
        QTest::mousePress(&link, Qt::LeftButton);
        QVERIFY(opened_.empty());
        QTest::mouseRelease(&link, Qt::LeftButton);
        QCOMPARE(opened_.size(), 1u);
    }

    void failureShowsTheMessageForItsCode() {
        test::FakePrompter prompter;
        CHyperLink link("http://host.example/");
        link.SetPrompter(&prompter);
        result_ = kOpenNoAssociation;
        link.OpenTarget();
        // A failed open must not count as a visit.
        QVERIFY(!link.Visited());
        QCOMPARE(prompter.boxes.size(), 1u);
        QCOMPARE(
            prompter.boxes[0].text,
            std::string("Can't open link:\n\nThere is no application associated\nwith the given "
                        "filename extension."));
    }

    void errorTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("2") << 2 << "The specified file was not found.";
        // The trailing blank belongs to the expected text; trimming it would fail this row.
        QTest::newRow("26 keeps its blank") << 26 << "A sharing violation occurred. ";
        QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
        // A code without a text of its own is put into the message as a number.
        QTest::newRow("unknown") << 17 << "Unknown Error (17) occurred.";
    }
    void errorTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(CHyperLink::OpenErrorText(code), text);
    }
};

QTEST_MAIN(HyperlinkTest)
#include "hyperlink_test.moc"
