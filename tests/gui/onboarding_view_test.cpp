// The first run's pages on the offscreen platform: provider tiles, the way through the pages with an
// undecided notifier, the first account, "Open Inbox" and the demo under reduced motion.
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/app_icon.h"
#include "gui/onboarding_fixture.h"
#include "gui/qt_application.h"
#include "gui/setup/notification_demo.h"
#include "gui/setup/onboarding_view.h"
#include "gui/setup/provider_tile.h"
#include "gui/setup/step_dots.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvex {
namespace {

using Step = OnboardingFlow::Step;
using test::account;
using test::OnboardingViewTest;

// Run from the build folder, with no icon theme entry installed, the welcome page still has the icon.
TEST(AppIcon, DrawsWithoutAnInstalledThemeEntry) {
    test::qtApplication();
    // The search paths belong to the whole process, so they are kept and put back for the tests
    // that follow.
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({});
    EXPECT_FALSE(appIcon().pixmap(96, 96).isNull());
    QIcon::setThemeSearchPaths(paths);
}

TEST(ProviderTile, FillFollowsThePointerAndMarksFollowThePalette) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    for (std::size_t index = 0; index < allMailProviders.size(); ++index) {
        const MailProvider provider = allMailProviders[index];
        ProviderTile tile(provider);
        tile.show();
        SCOPED_TRACE(providerTitle(provider));
        EXPECT_EQ(tile.size(), QSize(132, 92));
        EXPECT_EQ(tile.fill(), resolved(surfaceColor(ThemeSettings::shared()), &tile));
        // The mark's colour is taken by position: the provider at index 0 uses the first palette
        // entry, and so on. Reordering either list changes which colour a provider gets.
        EXPECT_EQ(tile.markColor(), resolved(palette::accountPalette[index], &tile));
        // Two providers are drawn with a symbol; for the others `markSymbol` has to be empty.
        const bool symbol = provider == MailProvider::icloud || provider == MailProvider::other;
        EXPECT_EQ(tile.markSymbol().has_value(), symbol);
        EXPECT_EQ(tile.accessibleName().toStdString(), "Add a " + providerTitle(provider) + " account");

        // A corner, outside the rounded shape, still counts.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), tile.mapToGlobal(QPointF(1, 1)));
        // The event is sent straight to the tile, so the test needs no real pointer, and the fill
        // must have changed by the time the call returns.
        QApplication::sendEvent(&tile, &enter);
        EXPECT_EQ(tile.fill(), resolved(hoverFillColor, &tile));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        EXPECT_EQ(tile.fill(), resolved(surfaceColor(ThemeSettings::shared()), &tile));
    }
    EXPECT_EQ(ProviderTile(MailProvider::icloud).markSymbol(), "icloud.fill");
    EXPECT_EQ(ProviderTile(MailProvider::other).markSymbol(), "at");
}

TEST_F(OnboardingViewTest, ThroughThePagesToTheFirstAccountAndTheInbox) {
    const auto made = view();
    EXPECT_EQ(made->step(), Step::welcome);
    EXPECT_EQ(made->findChild<StepDots*>()->accessibleName(), "Step 1 of 5");
    // The first page has nothing to go back to, so the button does not exist there at all.
    EXPECT_EQ(made->findChild<QWidget*>("back"), nullptr);

    press(*made, "Continue");
    press(*made, "Continue");
    ASSERT_EQ(made->step(), Step::notifications);
    // `forward` tells the direction of the last page change: true after "Continue", false after
    // "back" further down.
    EXPECT_TRUE(made->forward());
    EXPECT_EQ(made->findChild<QLabel*>("statusLine")->text(),
              "You can change this any time in the system settings.");
    press(*made, "Allow Notifications");
    // One press asks the notifier once, and its answer moves the view on to the accounts page
    // without a second press.
    EXPECT_EQ(notifier_->requests, 1);
    ASSERT_EQ(made->step(), Step::accounts);

    // Without an account "Continue" is faint and cannot be pressed.
    QAbstractButton* next = primary(*made);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled());

    auto* tile = made->findChild<ProviderTile*>("tile-fastmail");
    ASSERT_NE(tile, nullptr);
    tile->click();
    // The tile passes its provider to the model and asks for the sheet; it adds no account itself,
    // so the page stays until the list changes.
    EXPECT_EQ(model_->addAccountProvider.get(), MailProvider::fastmail);
    EXPECT_TRUE(model_->showAddAccount.get());

    // The first account moves the view on by itself, with no press of "Continue".
    model_->accounts = {account("ann@example.org")};
    settle();
    ASSERT_EQ(made->step(), Step::ready);
    EXPECT_EQ(made->findChild<StepDots*>()->accessibleName(), "Step 5 of 5");
    // The longest key hint wraps and keeps both its lines.
    for (QLabel* label : made->findChildren<QLabel*>()) {
        if (label->text().startsWith("Settings: appearance")) {
            // `heightForWidth` gives the height the wrapped text needs at the label's present
            // width; a smaller label would hide its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the hint is cut";
        }
    }

    // Back to the accounts page: a second account moves nothing, "Continue" goes on again.
    made->findChild<QAbstractButton*>("back")->click();
    settle();
    ASSERT_EQ(made->step(), Step::accounts);
    EXPECT_FALSE(made->forward());
    // The list grows from one to two, unlike the earlier change from none to one, so the view
    // stays while the page shows both accounts.
    model_->accounts = {account("ann@example.org"), account("bob@example.org")};
    settle();
    EXPECT_EQ(made->step(), Step::accounts);
    EXPECT_EQ(made->findChildren<QWidget*>("addedAccount").size(), 2);
    press(*made, "Continue");
    ASSERT_EQ(made->step(), Step::ready);

    press(*made, "Open Inbox");
    EXPECT_FALSE(model_->showOnboarding.get());
    // Leaving through "Open Inbox" also stores that the first run is done, besides hiding it in
    // the model.
    EXPECT_TRUE(fixture_.defaults.boolForKey("onboardingDone"));
}

TEST_F(OnboardingViewTest, APermissionGrantedElsewhereShowsOnReturn) {
    // The status is set before the view is made, so the page finds a refusal and offers the
    // settings in place of the request.
    notifier_->status = NotificationAuthorization::denied;
    const auto made = view();
    press(*made, "Continue");
    press(*made, "Continue");
    // The first 32 characters are exactly the expected words, so the rest of the sentence may
    // change without failing the test.
    EXPECT_EQ(made->findChild<QLabel*>("statusLine")->text().left(32), "Notifications are off for Tolvex");
    EXPECT_NE(primary(*made), nullptr);
    EXPECT_EQ(primary(*made)->text(), "Open Settings");
    int opened = 0;
    // Replacing this callback lets the press be counted instead of opening the system's settings.
    // The page must not move on, since nothing has been granted yet.
    made->openNotificationSettings = [&opened] { ++opened; };
    press(*made, "Open Settings");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(made->step(), Step::notifications);

    notifier_->status = NotificationAuthorization::provisional;
    // The signal is emitted by hand to act as the user's return to the application. Changing the
    // notifier's status alone is not taken as enough; the text is checked after this signal.
    // Provisional permission counts as on.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(primary(*made)->text(), "Continue");
    EXPECT_EQ(made->findChild<QLabel*>("statusLine")->text().left(20), "Notifications are on");
}

TEST_F(OnboardingViewTest, ReducedMotionShowsTheWholeDemoNewestOnTop) {
    const auto made = view();
    press(*made, "Continue");
    press(*made, "Continue");
    auto* demo = made->findChild<NotificationDemo*>("notificationDemo");
    ASSERT_NE(demo, nullptr);
    // With reduced motion the three examples are there once the page has settled, with no wait for
    // them to arrive one by one. The size is asserted first because `back` needs a list that is
    // not empty.
    ASSERT_EQ(demo->shown().size(), 3u);
    EXPECT_EQ(demo->shown().back().subject, "Lunch on Friday?");
    EXPECT_EQ(demo->height(), 202);
    EXPECT_EQ(demo->accessibleName(), "Example notifications: sender and subject only");
}

} // namespace
} // namespace tolvex
