#pragma once
// Windows of our own for what the desktop could not open: the help page,
// and the log file as read-only plain text.
#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QTextBrowser;

namespace vellox {

// The help page in a browser of the toolkit's; links to the web still go to
// the desktop.
class HelpPageWindow : public QDialog {
    Q_OBJECT
  public:
    explicit HelpPageWindow(QWidget* parent = nullptr);
    void ShowPage(const QUrl& page);

  private:
    QTextBrowser* page_;
};

// What of a log file is shown: all of a small one; the end of a large one,
// from its first whole line on.
struct LogFileText {
    bool read = false;
    QString problem;   // why it could not be read, when not read
    QString text;
    qint64 size = 0;   // the whole file's size
    qint64 shown = 0;  // bytes shown from its end
};
// Only the last this many bytes of a larger file are shown.
inline constexpr qint64 kShownLogTail = 1 << 20;
// Reads `path` as the program reads its own files: never through a
// symbolic link, only a regular file of the running user, without waiting
// on a FIFO or a device.
LogFileText ReadLogFileText(const QString& path, qint64 tail = kShownLogTail);

class LogFileWindow : public QDialog {
    Q_OBJECT
  public:
    explicit LogFileWindow(QWidget* parent = nullptr);
    // Shows `path` (read again at every call); false, with `problem` set,
    // when it cannot be read.
    bool ShowFile(const QString& path, QString* problem);
    QString Note() const;
    QString Text() const;

  private:
    QLabel* note_;
    QPlainTextEdit* view_;
};

}  // namespace vellox
