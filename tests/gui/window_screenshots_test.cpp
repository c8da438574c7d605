// Pictures of the Message menu over a selection and of the Network Activity window over a seeded
// ledger, in light and dark, for looking at.
#include "app/app_model.h"
#include "app/folder_ref.h"
#include "gui/menus/app_menu_bar.h"
#include "gui/network/network_activity_window.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using test::SeededStore;

// Draws the Message menu and the Network Activity window in each look and saves a picture of both.
// The constructor sets temporary theme settings first, then makes the application and a model, and
// shows the seeded store in it. The test logs network events through that store, then builds new
// windows for each look and lets Qt handle waiting events before each picture. The seeded store is
// built from the fixture's folder, so the fixture has to be declared before it.
class WindowScreenshots : public ::testing::Test {
protected:
    WindowScreenshots() {
        test::useTemporaryThemeSettings();
        test::qtApplication();
        model = AppModel::make(fixture.environment(loop));
        seeded.showIn(*model);
    }

    // The appearance is one shared instance, so the last look applied would otherwise stay for
    // later tests in this process. This also runs when an assertion ends the test early.
    ~WindowScreenshots() override { Appearance::instance().apply(AppAppearance::light); }

    void logLedger() const {
        const auto log = [&](const std::string& kind, const std::string& host,
                             std::optional<std::int64_t> port, bool encrypted, std::chrono::minutes ago,
                             const std::string& detail) {
            // The age is taken off the current time, so 50min is the oldest event and 5min the
            // newest.
            seeded.store->logNetworkEvent(NetworkEvent(currentTimestamp() - ago, SeededStore::ann, kind, host,
                                                       port, encrypted, detail));
        };
        log("imap", "imap.example.org", 993, true, 50min, "INBOX");
        log("imapPush", "imap.example.org", 993, true, 40min, "IDLE INBOX");
        log("smtp", "smtp.example.org", 465, true, 30min, "Re: Dinner on Friday?");
        log("remoteContent", "images.shop.example", 443, true, 20min, "/receipt/header.png");
        log("remoteContent", "track.shop.example", 80, false, 19min, "/open.gif");
        log("logo", "logos.example.net", 443, true, 10min, "example.com");
        log("unsubscribe", "lists.example.org", 443, true, 5min, "List-Unsubscribe-Post");
    }

    test::ShellFixture fixture;
    QtRunLoop loop;
    const SeededStore seeded{fixture.folder};
    std::shared_ptr<AppModel> model;
};

TEST_F(WindowScreenshots, TheMessageMenuOverASelectionAndNetworkActivity) {
    logLedger();
    for (const auto& [name, look] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        Appearance::instance().apply(look);

        // Made anew in each pass, so the menu bar is built after the look is applied.
        QMainWindow window;
        window.setCentralWidget(new QWidget);
        installAppMenuBar(
            window, model, [](const QString&, std::optional<std::int64_t>) {}, std::nullopt);
        model->selectedFolder = FolderRef::folder(SeededStore::ann, "INBOX");
        std::vector<StoredMessage> rows = seeded.store->fetchMessages(SeededStore::ann, "INBOX", 50);
        model->messages = rows;
        // The front row and its id are read unchecked, so the seeded INBOX needs at least one
        // message.
        model->selection = std::set<std::int64_t>{*rows.front().id};
        window.resize(400, 300);
        window.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        auto* const menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("messageMenu"));
        ASSERT_NE(menu, nullptr);
        // popup() returns at once, unlike exec(), so the test can go on to process events and take
        // the picture.
        menu->popup(window.mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
        test::saveScreenshot(*menu, std::string("message_menu_") + name);
        menu->hide();

        NetworkActivityWindow network(model);
        network.resize(820, 560);
        network.show();
        QCoreApplication::processEvents();
        // Seven events give six rows: imap and imapPush share imap.example.org on port 993, while
        // the two shop.example hosts count apart.
        EXPECT_EQ(network.destinationsTable()->model()->rowCount(), 6);
        test::saveScreenshot(network, std::string("network_activity_") + name);
    }
}

} // namespace
} // namespace tolvex
