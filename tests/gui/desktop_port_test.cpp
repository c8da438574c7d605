// The window app's desktop port: other programs get the address or file as one argument, never through
// a shell; the clipboard marks secrets for clipboard managers.
#include "gui/process_group.h"
#include "gui/qt_application.h"
#include "gui/system/qt_desktop.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// A file that cannot be opened gives an empty string, so waitForText can poll for a file that does
// not exist yet.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's text once `done` holds for it; what it has after 30 seconds otherwise.
template <class Condition> std::string waitForText(const std::filesystem::path& file, Condition done) {
    // The steady clock keeps the 30 seconds right even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string text = fileText(file);
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        text = fileText(file);
    }
    // On a timeout the text comes back without `done` holding, so the caller has to test it again.
    return text;
}

// The file's text once it exists (the fake xdg-open moves it into place whole).
std::string waitForFile(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fake xdg-open placed first in PATH records what it was started with, and the tests compare
// that record with the exact address or path.
TEST(DesktopPort, OpensAddressesAndFilesAsOneArgumentOfXdgOpen) {
    test::TempDir folder;
    // An xdg-open that writes down its arguments, one per line.
    const auto fake = folder / "xdg-open";
    {
        std::ofstream script(fake);
        // "$@" in quotes prints one line per argument, so an address split at its blank would show
        // as several lines. The record is named after $0 and so lies beside the script; writing a
        // .tmp file and renaming it keeps waitForFile from reading half a record.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv "
                  "\"$0.args.tmp\" "
                  "\"$0.args\"\n";
    }
    // The script needs the execute bit to be started, and its stream is already closed by the
    // block above, so its whole text is on disk.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH");
    // The folder goes in front, so the fake is found before an installed xdg-open. The old entries
    // stay because the script needs mv.
    setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);
    const auto recorded = folder / "xdg-open.args";

    QtDesktop desktop;
    // A shell would end the command at ";", run touch and replace $(id). The record must hold the
    // address unchanged on one line, and the file "ran" must not appear.
    const std::string hostile = "https://example.org/a;touch " + (folder / "ran").string() + ";$(id)";
    ASSERT_TRUE(desktop.openURL(hostile));
    EXPECT_EQ(waitForFile(recorded), hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));

    // The old record has to go, or waitForFile would return it at once for the next call.
    std::filesystem::remove(recorded);
    const std::filesystem::path cwd = std::filesystem::current_path();
    // A relative name is given while the temporary folder is current, and the expected argument is
    // the absolute path. It then starts with "/", so the leading "-rf" cannot be taken for an
    // option.
    std::filesystem::current_path(folder.path());
    ASSERT_TRUE(desktop.openFile("-rf notes.txt"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(waitForFile(recorded), (folder / "-rf notes.txt").string() + "\n");

    // With PATH reduced to this folder and the fake removed, there is no xdg-open to find, and
    // openURL has to report that by returning false.
    setenv("PATH", folder.path().string().c_str(), 1);
    std::filesystem::remove(fake);
    EXPECT_FALSE(desktop.openURL("https://example.org"));
    setenv("PATH", path.c_str(), 1);
}

TEST(DesktopPort, SecretsCarryThePasswordManagerHint) {
    QtDesktop desktop;
    desktop.copySecretToClipboard("482913");
    // The clipboard owns this object and replaces it at the next copy, so the checks after the
    // plain copy ask for the data again instead of using this pointer.
    const QMimeData* const data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text().toStdString(), "482913");
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")).toStdString(), "secret");
    // The plain copy has to replace everything, the hint included, or ordinary text would still be
    // marked as a secret.
    desktop.copyToClipboard("plain");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "plain");
    EXPECT_FALSE(
        QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST(DesktopPort, SaveAsStartsInTheDownloadFolderElseAtHome) {
    test::TempDir home;
    // The values are copied into strings before setenv, which may invalidate what getenv returned.
    // Afterwards the savedConfig pointer is used just to tell whether the variable was set.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string config = savedConfig ? savedConfig : "";
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    std::filesystem::create_directories(home / ".config");
    {
        std::ofstream dirs(home / ".config" / "user-dirs.dirs");
        // "Fetched" is not a usual name for a download folder, so finding it in the dialog shows
        // that this file was read.
        dirs << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    }
    // The dialog's folder and file name as it opens; it is then cancelled.
    const auto startOfSaveAs = [] {
        QString opened;
        // chooseSaveLocation does not return while its dialog is open, so the timer is queued
        // first and fires inside the dialog's own event loop. By then the dialog is the active
        // modal widget.
        QTimer::singleShot(0, [&opened] {
            auto* const dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr) {
                opened = dialog->directory().absolutePath() + "|" +
                         dialog->selectedFiles().value(0).section('/', -1);
                // Cancelling ends the modal loop; without it the call below would not return. It
                // also yields the std::nullopt expected there.
                dialog->reject();
            }
        });
        QtDesktop desktop;
        EXPECT_EQ(desktop.chooseSaveLocation("invoice.pdf"), std::nullopt);
        return opened.toStdString();
    };

    // Without the folder on disk: the home folder.
    EXPECT_EQ(startOfSaveAs(), home.path().string() + "|invoice.pdf");
    std::filesystem::create_directories(home / "Fetched");
    EXPECT_EQ(startOfSaveAs(), (home / "Fetched").string() + "|invoice.pdf");

    setenv("HOME", savedHome.c_str(), 1);
    // A variable that was unset is unset again instead of being set to an empty string, since
    // programs can tell the two apart.
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(DesktopPort, TheLauncherCountGoesToTheTitleAndTheLauncherEntry) {
    if (test::runCommand("command -v dbus-daemon && command -v dbus-monitor").exitCode != 0) {
        TOLVEX_PEER_MISSING("dbus-daemon or dbus-monitor is not installed");
    }
    test::TempDir folder;
    // A bus of its own in the temporary folder keeps the test apart from the desktop session and
    // its signals.
    const std::string address = "unix:path=" + (folder / "session_bus").string();
    const test::ProcessGroup bus("exec dbus-daemon --session --nofork --address=" +
                                 test::shellQuote(address));
    // The socket file comes before the daemon accepts connections on it: wait for an answer.
    const std::string probe = "dbus-send --bus=" + test::shellQuote(address) +
                              " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                              "org.freedesktop.DBus.GetId >/dev/null 2>&1";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Each failed probe is followed by a short pause. If the daemon does not answer within 30
    // seconds the test goes on, and the check on the monitor below reports the failure.
    while (test::runCommand(probe).exitCode != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const auto heard = folder / "monitor.txt";
    // The match rule limits the monitor to the launcher interface, and its output goes to a file
    // that waitForText can poll.
    const test::ProcessGroup monitor("exec dbus-monitor --address " + test::shellQuote(address) +
                                     " \"interface='com.canonical.Unity.LauncherEntry'\" >" +
                                     test::shellQuote(heard.string()));
    // The monitor gives up its name once it listens.
    const auto listening = [](const std::string& seen) {
        return seen.find("member=NameLost") != std::string::npos;
    };
    // The signals must not be sent before this point: a monitor that is not listening yet would
    // miss them, and the wait at the end would run out.
    ASSERT_TRUE(listening(waitForText(heard, listening))) << "dbus-monitor did not start";
    // Set before the desktop object is made, so that its signals go to the private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    std::vector<int> titles;
    // The callback stands in for the window title and records the counts in order, so both 7 and
    // the return to 0 are seen.
    QtDesktop desktop([&](int count) { titles.push_back(count); });
    desktop.setLauncherCount(7);
    desktop.setLauncherCount(0);
    EXPECT_EQ(titles, (std::vector<int>{7, 0}));
    EXPECT_EQ(desktop.launcherCount(), 0);

    // The second signal (count 0) is the one that says "boolean false".
    const std::string text = waitForText(
        heard, [](const std::string& seen) { return seen.find("boolean false") != std::string::npos; });
    // The parts are looked for one by one, so the order of the properties within a signal does not
    // matter. On a failure the whole monitor text is printed.
    EXPECT_NE(text.find("string \"application://tolvex-mail.desktop\""), std::string::npos) << text;
    EXPECT_NE(text.find("int64 7"), std::string::npos) << text;
    EXPECT_NE(text.find("int64 0"), std::string::npos) << text;
    EXPECT_NE(text.find("boolean true"), std::string::npos) << text;
    EXPECT_NE(text.find("boolean false"), std::string::npos) << text;
}

} // namespace
} // namespace tolvex
