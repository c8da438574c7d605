// "Make Default Mail App" through the real xdg-mime, in a settings and data folder of the test's own.
#include "gui/settings/general_pane.h"
#include "gui/settings_fixture.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolvex {
namespace {

// Presses the pane's default-mail button and reads the outcome from its status label, once with
// the installed tool and once with a program path that does not exist. The first test points the
// data and config folders at a temporary directory before the pane is built, so the processes it
// starts inherit those variables. Both tests click, wait for the hidden label to show, then check
// its text. The first one also asks the tool itself which handler is now registered.
class MailtoDefault : public test::SettingsTest {
protected:
    // Runs the event loop until the status shows (xdg-mime has answered); gives up after 60 seconds.
    void waitUntilShown(const QLabel* status) {
        // Running out of time ends the loop without a failure; the text check after the call is
        // what then fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (status->isHidden() && std::chrono::steady_clock::now() < deadline) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
};

TEST_F(MailtoDefault, TheButtonMakesUsTheMailtoHandler) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) {
        TOLVEX_PEER_MISSING("xdg-mime (xdg-utils) is not installed");
    }
    const test::TempDir home;
    std::filesystem::create_directories(home / "data" / "applications");
    std::filesystem::create_directories(home / "config");
    // xdg-mime answers only with an entry whose program is on the PATH.
    std::ofstream(home / "data" / "applications" / "tolvex-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tolvex Mail\nExec=true %u\n"
           "MimeType=x-scheme-handler/mailto;\n";
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // A named desktop could bring in its own prefixed mimeapps.list, which takes precedence over
    // the plain one.
    unsetenv("XDG_CURRENT_DESKTOP");

    GeneralPane pane(fixture_.loop, fixture_.defaults, {});
    pane.show();
    auto* status = pane.findChild<QLabel*>("defaultStatus");
    EXPECT_FALSE(status->isVisible());
    pane.findChild<QPushButton*>("makeDefaultMailApp")->click();
    waitUntilShown(status);
    EXPECT_EQ(status->text(), "Done");

    QProcess query;
    // Asks in a new process, so the check rests on what was stored and not on the label.
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    ASSERT_TRUE(query.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), "tolvex-mail.desktop");
}

TEST_F(MailtoDefault, AProgramThatFailsShowsItsError) {
    GeneralPane::Ports ports;
    // An absolute path needs no search of the PATH, so this test also runs where xdg-mime is not
    // installed.
    ports.xdgMime = QStringLiteral("/nonexistent/xdg-mime");
    GeneralPane pane(fixture_.loop, fixture_.defaults, std::move(ports));
    pane.show();
    auto* status = pane.findChild<QLabel*>("defaultStatus");
    pane.findChild<QPushButton*>("makeDefaultMailApp")->click();
    waitUntilShown(status);
    EXPECT_TRUE(status->text().startsWith("Could not set it: ")) << status->text().toStdString();
}

} // namespace
} // namespace tolvex
