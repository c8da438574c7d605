// The window app on a store whose write-ahead log is damaged while it runs: the first checkpoint that
// meets the damage brings up the error alert naming the log, and the account rows say that changes are
// no longer saved.
#include "app/model_fixture.h"
#include "gui/logic/sidebar_sections.h"
#include "gui/main/root_view.h"
#include "gui/main/window_dialogs.h"
#include "gui/qt_application.h"
#include "store/mail_store.h"
#include "store/sql/store_damage.h"
#include "support/running_log_damage.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex {
namespace {

// Drives the whole path from a damaged file to what the user reads. The store is opened through
// the model, a root view is built on that same model, and the log is damaged behind both. One
// folder write then sets the failure off, and the test runs the fixture's loop and Qt's events in
// turn until the model reports it. Only after that are the alert, the sidebar rows and a further
// write checked, since all three depend on that report.
StoredFolder inbox(const std::string& account) {
    StoredFolder folder;
    folder.accountID = account;
    folder.name = "INBOX";
    folder.role = "inbox";
    folder.uidValidity = 1;
    return folder;
}

TEST(StoreDamageView, TheAlertAndTheAccountRowShowALogDamagedWhileTheAppRuns) {
    test::qtApplication();
    test::ModelFixture fixture;
    const std::shared_ptr<AppModel> model = fixture.makeModel();
    const test::Outcome<bool> opened = test::runToEnd(fixture.loop, AppModel::openStore(model));
    ASSERT_TRUE(opened.value) << opened.error.value_or("");
    AccountConfig account;
    account.email = "ann@example.org";
    // The same address later serves as the folder's account ID, so the write belongs to the
    // account whose row is checked.
    model->accounts = std::vector<AccountConfig>{account};
    RootView root(model, OpenWindow{});
    root.resize(1200, 760);
    root.show();
    QApplication::processEvents();

    const std::optional<std::string> key = model->keychain().readStoreKey();
    ASSERT_TRUE(key);
    const test::RunningLogDamage damage(fixture.folder / "mail.sqlite", Bytes(key->begin(), key->end()));
    // A write of the app's own: its commit finds the log past its limit and starts a checkpoint.
    model->store.get()->saveFolders({inbox(account.email)});
    // The model's work and the window's events run on separate loops, so each round serves both.
    // The short sleep keeps the wait from spinning, and the deadline turns a missing report into a
    // failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!model->storeDamage.get() && std::chrono::steady_clock::now() < deadline) {
        fixture.loop.runUntilIdle();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(model->storeDamage.get()) << "the damage never reached the model";
    // The wait may end right after the model changed, so the window gets one more turn to react
    // before its dialog is read.
    QApplication::processEvents();

    QMessageBox* const box = root.dialogs()->shown();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(root.dialogs()->shownKind(), WindowDialogs::Kind::error);
    const std::string alert =
        box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text().toStdString();
    EXPECT_NE(alert.find("The mail database is damaged"), std::string::npos) << alert;
    EXPECT_NE(alert.find(damage.log().string()), std::string::npos) << alert;

    // Fixed time texts keep the rows independent of clock and locale.
    const SidebarSections::Formats formats{[](Timestamp) { return std::string("10:00"); },
                                           [](Timestamp) { return std::string("2 Mar 10:00"); }};
    // Starts false, so a sidebar without an account row fails too. Each account row overwrites the
    // result, which is enough with one account.
    bool accountRowSaysSo = false;
    for (const SidebarSection& section : SidebarSections::of(*model, {}, formats)) {
        for (const SidebarEntry& row : section.rows) {
            if (row.kind == SidebarEntry::Kind::account) {
                accountRowSaysSo =
                    row.subtitle.value_or("").find("the mail database is damaged") != std::string::npos;
            }
        }
    }
    EXPECT_TRUE(accountRowSaysSo);
    // The identical call went through before the damage was noticed; now it must throw instead of
    // seeming to save.
    EXPECT_THROW(model->store.get()->saveFolders({inbox(account.email)}), DamagedStoreError);
}

} // namespace
} // namespace tolvex
