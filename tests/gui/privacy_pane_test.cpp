// The Privacy pane in the settings window: removing image senders, the switches and the Google section.
#include "gui/seeded_store.h"
#include "gui/settings/privacy_pane.h"
#include "gui/settings/settings_window.h"
#include "gui/settings_pane_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Holds the fixture by value, so each test starts with its own model, defaults and build values.
struct PrivacyPaneTest : ::testing::Test {
    test::SettingsPaneFixture fixture;

    // Selects the pane before showing the window and settles afterwards, so the visibility checks
    // see a finished layout. The caller owns the window: the pane and the widgets found in it are
    // pointers into it and end with it.
    std::unique_ptr<SettingsWindow> openWindow() {
        auto window = std::make_unique<SettingsWindow>(fixture.model);
        window->selectPane(SettingsPane::privacy);
        window->show();
        fixture.settle();
        return window;
    }

    // Searches the pane again on each call, because a removal changes the set of buttons and a
    // list kept from before the click could hold deleted ones.
    static QList<QPushButton*> removeButtons(QWidget* pane) {
        return pane->findChildren<QPushButton*>("remove");
    }
};

TEST_F(PrivacyPaneTest, RemovingBothSendersLeavesTheEmptyListCaption) {
    const test::SeededStore seeded(fixture.folder);
    seeded.showIn(*fixture.model);
    // The senders go in with "news" first and are expected with "chloe" first, so the check below
    // fails if the pane lists them in the order they were added.
    seeded.store->addImageSender("news@example.com");
    seeded.store->addImageSender("chloe@example.com");
    const auto window = openWindow();
    auto* const pane = dynamic_cast<PrivacyPane*>(window->paneView());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->imageSenders(), (std::vector<std::string>{"chloe@example.com", "news@example.com"}));
    auto* const noSenders = pane->findChild<QLabel*>("noSenders");
    ASSERT_NE(noSenders, nullptr);
    EXPECT_FALSE(noSenders->isVisible());
    ASSERT_EQ(removeButtons(pane).size(), 2);

    removeButtons(pane).front()->click();
    fixture.settle();
    EXPECT_EQ(pane->imageSenders(), std::vector<std::string>{"news@example.com"});
    ASSERT_EQ(removeButtons(pane).size(), 1);
    EXPECT_FALSE(noSenders->isVisible());

    removeButtons(pane).front()->click();
    fixture.settle();
    EXPECT_TRUE(pane->imageSenders().empty());
    EXPECT_TRUE(removeButtons(pane).empty());
    EXPECT_TRUE(noSenders->isVisible());
    EXPECT_EQ(noSenders->text().toStdString(),
              "No senders yet. In a message, open the Images menu and choose Always Load Images.");
    // The pane being empty does not show that the removal was stored, so the store is asked as
    // well.
    EXPECT_TRUE(seeded.store->fetchImageSenders().empty());
}

TEST_F(PrivacyPaneTest, SwitchesWriteThroughTheModel) {
    const auto window = openWindow();
    auto* const images = window->paneView()->findChild<QCheckBox*>("loadVerifiedImages");
    ASSERT_NE(images, nullptr);
    EXPECT_FALSE(images->isChecked());
    images->click();
    // The click has to reach both places: the model's value, which the running app reads, and the
    // key in the defaults. No settle() comes in between, so both are written during the click
    // itself.
    EXPECT_TRUE(fixture.model->loadVerifiedImages.get());
    EXPECT_TRUE(fixture.defaults.boolForKey("loadVerifiedImages"));
    // Without a store there is no list: the caption shows.
    EXPECT_TRUE(window->paneView()->findChild<QLabel*>("noSenders")->isVisible());
}

// The section shows if the build has a Google client ID or if an account signs in with Google;
// either is enough. A Microsoft account without the client ID gives neither, so the section stays
// hidden.
TEST_F(PrivacyPaneTest, TheGoogleSectionShowsWhereGoogleSignInPlaysAPart) {
    struct Case {
        std::string name;
        bool buildHasGoogle;
        std::optional<AccountConfig::AuthKind> accountAuth;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"Google build, no accounts", true, std::nullopt, true},
        {"no Google build, a Google account", false, AccountConfig::AuthKind::google, true},
        {"no Google build, a Microsoft account", false, AccountConfig::AuthKind::microsoft, false},
        {"no Google build, no accounts", false, std::nullopt, false},
    };
    for (const Case& entry : cases) {
        // The fixture is shared by all rounds, so the client ID set by the first case has to go
        // before the next one runs.
        fixture.buildValues.clear();
        if (entry.buildHasGoogle) {
            fixture.buildValues["TolvexGoogleClientID"] = "client-id.apps.example";
        }
        std::vector<AccountConfig> accounts;
        if (entry.accountAuth) {
            accounts.push_back(test::SettingsPaneFixture::account("ann@example.org", entry.accountAuth));
        }
        // The accounts are in place before the window opens, so these rounds check the pane's
        // first state; the part after the loop checks a later change.
        fixture.model->accounts = accounts;
        const auto window = openWindow();
        auto* const pane = dynamic_cast<PrivacyPane*>(window->paneView());
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->showsGoogleSection(), entry.shown) << entry.name;
        // The notice is expected to exist in the hidden cases too: showing and hiding is a matter
        // of visibility, not of creating the widget.
        auto* const notice = pane->findChild<QWidget*>("googleDataNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), entry.shown) << entry.name;
    }

    // Adding a Google account while the pane is shown brings the section in.
    fixture.buildValues.clear();
    fixture.model->accounts = std::vector<AccountConfig>{};
    const auto window = openWindow();
    auto* const notice = window->paneView()->findChild<QWidget*>("googleDataNotice");
    EXPECT_FALSE(notice->isVisible());
    fixture.model->accounts = std::vector<AccountConfig>{
        test::SettingsPaneFixture::account("ann@gmail.example", AccountConfig::AuthKind::google)};
    // The pane follows the model through queued work, so the notice is checked after this call and
    // not straight after the assignment.
    fixture.settle();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->findChild<QPushButton*>("privacyLink"), nullptr);
}

} // namespace
} // namespace tolvex
