// The no-account card on the offscreen platform: the invitation, the removal confirmed after the last
// account went, and Return asking for the add-account sheet.
#include "app/model_fixture.h"
#include "gui/main/no_account_view.h"
#include "gui/main/root_view.h"
#include "gui/main/window_dialogs.h"
#include "gui/qt_application.h"
#include "gui/seeded_store.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Follows the removal of the only account from the confirmation box to the no-account card.
// Writing `accountToRemove` brings up the box, its button starts the removal, and once the account
// list is empty the card shows the status text. Two queues are involved: Qt's events update the
// widgets, and the fixture's loop carries the removal, so a test has to run both before looking.
class NoAccountViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override { test::qtApplication(); }

    test::ModelFixture fixture_;
    std::shared_ptr<AppModel> model_ = fixture_.makeModel();
};

// Of these statuses just the removal reaches the card, with a sentence added about the server.
// Others, such as "Error", leave the invitation in place.
TEST_F(NoAccountViewTest, MessageByStatus) {
    EXPECT_EQ(NoAccountView::messageFor(""), "Add a mail account to read and send mail here.");
    EXPECT_EQ(NoAccountView::messageFor("Error"), "Add a mail account to read and send mail here.");
    EXPECT_EQ(NoAccountView::messageFor("Removed a@b.test from this computer"),
              "Removed a@b.test from this computer. Nothing on the mail server was changed.");
}

TEST_F(NoAccountViewTest, RemovingTheLastAccountShowsTheCardWithTheRemovalAndReturnAsksForTheSheet) {
    const test::SeededStore seeded(fixture_.folder);
    model_->store = seeded.store;
    AccountConfig only;
    only.email = "a@b.test";
    // The list is written directly and marked as loaded, so the root view starts with one account
    // and the card hidden.
    model_->accounts = std::vector<AccountConfig>{only};
    model_->accountsLoaded = true;

    std::vector<QString> opened;
    RootView root(model_, [&](const QString& identifier, std::optional<std::int64_t>) {
        opened.push_back(identifier);
    });
    root.resize(1200, 760);
    root.show();
    QApplication::processEvents();
    EXPECT_FALSE(root.noAccountView()->isVisible());

    model_->accountToRemove = only;
    QApplication::processEvents();
    QMessageBox* const box = root.dialogs()->shown();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Remove Account") {
            button->click();
        }
    }
    QApplication::processEvents();
    // The request is already cleared here, before the loop has finished the removal.
    EXPECT_FALSE(model_->accountToRemove.get().has_value());
    fixture_.loop.runUntil([&] { return model_->accounts.get().empty(); });
    QApplication::processEvents();

    NoAccountView* const card = root.noAccountView();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(model_->status.get(), "Removed a@b.test from this computer");
    EXPECT_EQ(card->message()->text(),
              "Removed a@b.test from this computer. Nothing on the mail server was changed.");
    // The text contains an account's address, so it has to be shown literally and not read as
    // markup.
    EXPECT_EQ(card->message()->textFormat(), Qt::PlainText);
    model_->status = std::string("Checking mail");
    QApplication::processEvents();
    EXPECT_EQ(card->message()->text(), "Add a mail account to read and send mail here.");

    // The model asked for the sheet after the removal; once it is closed, Return asks again.
    model_->showAddAccount = false;
    QApplication::processEvents();
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_TRUE(model_->showAddAccount.get());
    // Counting starts while the sheet is already requested. Pressing the button then leaves the
    // value true and must send no further notification.
    test::NotificationCount writes(model_->showAddAccount);
    card->addAccountButton()->click();
    EXPECT_TRUE(model_->showAddAccount.get());
    EXPECT_EQ(writes.count, 0);

    card->settingsLink()->click();
    EXPECT_EQ(opened, std::vector<QString>{"settings"});
}

} // namespace
} // namespace tolvex
