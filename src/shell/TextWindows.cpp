#include "shell/TextWindows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "platform/ProfileNames.h"

namespace vellox {

HelpPageWindow::HelpPageWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QString::fromLatin1(profile::kAppTitle) + QStringLiteral(" Help"));
    auto* layout = new QVBoxLayout(this);
    page_ = new QTextBrowser(this);
    page_->setObjectName(QStringLiteral("helpPage"));
    page_->setOpenExternalLinks(true);
    layout->addWidget(page_);
    resize(640, 480);
}

void HelpPageWindow::ShowPage(const QUrl& page) {
    page_->setSource(page);
    show();
    raise();
    activateWindow();
}

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool ReadAt(int fd, off_t at, qint64 length, QByteArray* bytes) {
    bytes->resize(length);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, bytes->data() + done, std::size_t(length - done), at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        done += got;
    }
    bytes->resize(done);
    return true;
}

}  // namespace

LogFileText ReadLogFileText(const QString& path, qint64 tail) {
    LogFileText result;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.problem = errno == ELOOP ? QStringLiteral("it is a symbolic link")
                                        : SystemError(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.problem = SystemError(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.problem = QStringLiteral("it is not a regular file");
    } else if (info.st_uid != ::geteuid()) {
        result.problem = QStringLiteral("it belongs to another user");
    } else {
        result.size = info.st_size;
        const qint64 from = result.size > tail ? result.size - tail : 0;
        QByteArray bytes;
        if (!ReadAt(fd, from, result.size - from, &bytes)) {
            result.problem = SystemError(errno);
        } else {
            // A cut file starts at its first whole line.
            if (from > 0) {
                const qsizetype end = bytes.indexOf('\n');
                bytes.remove(0, end < 0 ? bytes.size() : end + 1);
            }
            result.shown = bytes.size();
            result.text = QString::fromUtf8(bytes);
            result.read = true;
        }
    }
    ::close(fd);
    return result;
}

LogFileWindow::LogFileWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("logFileWindow"));
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("logFileNote"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note_);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("logFileText"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(720, 480);
}

bool LogFileWindow::ShowFile(const QString& path, QString* problem) {
    const LogFileText log = ReadLogFileText(path);
    if (!log.read) {
        *problem = log.problem;
        return false;
    }
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - ") +
                   QString::fromLatin1(profile::kAppTitle));
    const QLocale locale = QLocale::c();
    QString note = QStringLiteral("No program is set up to open text files, so the log is shown "
                                  "here, read-only: ") +
                   path;
    if (log.shown < log.size) {
        note += QStringLiteral("\nThe file holds %1; only its last %2 are shown. The file "
                               "itself has every record.")
                    .arg(locale.formattedDataSize(log.size), locale.formattedDataSize(log.shown));
    }
    note_->setText(note);
    view_->setPlainText(log.text);
    view_->moveCursor(QTextCursor::End);  // the latest records first in view
    show();
    raise();
    activateWindow();
    return true;
}

QString LogFileWindow::Note() const { return note_->text(); }

QString LogFileWindow::Text() const { return view_->toPlainText(); }

}  // namespace vellox
