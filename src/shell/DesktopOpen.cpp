#include "shell/DesktopOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace vellox {

namespace {

// What an opener prints is only looked at for its verdict.
constexpr qint64 kMaxOpenerOutput = 64 * 1024;

}  // namespace

int OpenerResult(int exitCode, const QString& output) {
    // Some versions print this and still end with 0.
    if (output.contains(QStringLiteral("no method available"), Qt::CaseInsensitive))
        return kOpenNoAssociation;
    if (exitCode == 0) return kOpenSucceeded;
    if (exitCode == 2) return kOpenFileNotFound;
    return kOpenNoAssociation;
}

void OpenWithDefaultHandler(const QString& target, OpenDone done) {
    const bool local = QFileInfo(target).isAbsolute();
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // No opener program: the toolkit's own way is all there is.
        const QUrl url = local ? QUrl::fromLocalFile(target) : QUrl::fromUserInput(target);
        done(QDesktopServices::openUrl(url) ? kOpenSucceeded : kOpenNoAssociation);
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    // Told once: by the exit, by a failed start, or by the grace time.
    auto pending = std::make_shared<OpenDone>(std::move(done));
    auto tell = [pending](int code) {
        if (!*pending) return;
        OpenDone once = std::move(*pending);
        *pending = nullptr;
        once(code);
    };
    process->setProgram(opener);
    // A local path goes as it is (never through a shell); an address as its URL.
    process->setArguments(
        {local ? target : QString::fromUtf8(QUrl::fromUserInput(target).toEncoded())});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    auto output = std::make_shared<QString>();
    QObject::connect(process, &QProcess::readyRead, process, [process, output] {
        const QByteArray got = process->readAll();
        if (output->size() < kMaxOpenerOutput) *output += QString::fromLocal8Bit(got);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, output, tell](int exitCode, QProcess::ExitStatus status) {
                         *output += QString::fromLocal8Bit(process->readAll());
                         tell(status == QProcess::NormalExit ? OpenerResult(exitCode, *output)
                                                             : kOpenNoAssociation);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         tell(kOpenNoAssociation);
                         process->deleteLater();
                     });
    QTimer::singleShot(kOpenerGraceMs, process, [tell] { tell(kOpenSucceeded); });
    process->start();
}

DesktopOpener& CurrentDesktopOpener() {
    static DesktopOpener opener = OpenWithDefaultHandler;
    return opener;
}

}  // namespace vellox
