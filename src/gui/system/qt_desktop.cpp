/*
 * Carries out desktop requests from the main thread by starting xdg-open, showing modal Qt
 * dialogs, filling the clipboard and sending a session bus signal. A cancelled dialog comes back
 * as an empty result, not as an error. The launcher count is the one value kept between calls.
 */
#include "gui/system/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileDialog>
#include <QMimeData>
#include <QStandardPaths>
#include <QVariantMap>

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tolvex {

QtDesktop::QtDesktop(std::function<void(int)> onCount) : onCount_(std::move(onCount)) {}

// True means only that the program started: its exit status is dropped. The argument reaches it as
// one word even with spaces or quotes in it, since no shell splits it.
bool QtDesktop::startProgram(const std::string& program, const std::string& argument) {
    // The argument array needs writable char pointers, which the const strings cannot give.
    std::string programCopy = program;
    std::string argumentCopy = argument;
    char* const arguments[] = {programCopy.data(), argumentCopy.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        return false;
    }
    // Without a wait the ended child would stay a zombie; waiting here would block the caller
    // until it ends. The thread takes the pid by value because it outlives this call.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

bool QtDesktop::openURL(const std::string& url) {
    return startProgram("xdg-open", url);
}

bool QtDesktop::openFile(const std::filesystem::path& file) {
    // Absolute, so a name that starts with "-" is never read as an option.
    std::error_code error;
    // In /home/u, "-x.pdf" becomes "/home/u/-x.pdf".
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return !error && startProgram("xdg-open", absolute.string());
}

void QtDesktop::copyToClipboard(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void QtDesktop::copySecretToClipboard(const std::string& text) {
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
    auto* const data = new QMimeData;
    data->setText(QString::fromStdString(text));
    // Clipboard managers that know this hint leave the text out of their history; pasting works as
    // usual.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QApplication::clipboard()->setMimeData(data);
}

std::filesystem::path QtDesktop::saveFolder() {
    // Qt reads the XDG user folders (user-dirs.dirs) and names ~/Downloads without one, existing or not.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir(downloads).exists()) {
        return downloads.toStdString();
    }
    return QDir::homePath().toStdString();
}

std::optional<std::filesystem::path> QtDesktop::chooseSaveLocation(const std::string& suggestedName) {
    const QString start =
        QDir(QString::fromStdString(saveFolder().string())).filePath(QString::fromStdString(suggestedName));
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), start);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> QtDesktop::chooseFolder(const std::string& prompt) {
    // Built by hand because the static folder dialog has no way to label the accept button.
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

std::vector<std::filesystem::path> QtDesktop::chooseFilesToOpen() {
    std::vector<std::filesystem::path> files;
    for (const QString& chosen : QFileDialog::getOpenFileNames(QApplication::activeWindow())) {
        files.emplace_back(chosen.toStdString());
    }
    return files;
}

void QtDesktop::setLauncherCount(int count) {
    // Stored before the callback, so launcherCount() already gives the new value inside it.
    count_ = count;
    if (onCount_) {
        onCount_(count);
    }
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/org/tolvex/mail/launcher"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), static_cast<qint64>(count));
    // A count of 0 hides the badge instead of showing a zero.
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QStringLiteral("application://tolvex-mail.desktop") << properties;
    // A signal has no reply, so nothing waits here and a desktop without a listener makes no
    // difference.
    QDBusConnection::sessionBus().send(update);
}

} // namespace tolvex
