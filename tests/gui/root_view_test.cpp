// The main window's root view on the offscreen platform: which layers the model's state shows, the
// sidebar's stored collapsed state, and the hand-over of drafts to compose windows.
#include "app/model_fixture.h"
#include "gui/list/message_list_view.h"
#include "gui/logic/pane_widths.h"
#include "gui/logic/root_layers.h"
#include "gui/logic/spring_curve.h"
#include "gui/main/no_account_view.h"
#include "gui/main/root_view.h"
#include "gui/qt_application.h"
#include "gui/reader/reader_view.h"
#include "gui/search/search_modal.h"
#include "gui/setup/onboarding_view.h"
#include "gui/sidebar/sidebar_view.h"
#include "gui/theme/tool_button.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <utility>
#include <vector>

namespace tolvex {
namespace {

// Covers the main window from its calculations up to the running view. Plain tests check which
// layers a state shows, how the width is shared out and how the spring moves. The RootViewTest
// cases then change the model or the stored settings and look at real widgets. Since the view
// reacts through events and moves on the wall clock, those tests pump events before they check.
// Requests for compose windows are only recorded, no such window is opened.
TEST(RootLayers, OnboardingCoversAllAndTheNoAccountCardNeverTakesThePalette) {
    struct Case {
        bool showOnboarding, accountsLoaded, hasAccounts, showSearch;
        RootLayers seen;
    };
    // A layer not named in a row keeps its default. With no account the third row asks for the
    // search and still expects only the card; the last row has no account either, but shows panes
    // and palette because the accounts are not loaded yet.
    const std::vector<Case> cases = {
        {true, true, true, true, {.panes = true, .searchPalette = true, .onboarding = true}},
        {true, true, false, false, {.noAccountCard = true, .onboarding = true}},
        {false, true, false, true, {.noAccountCard = true}},
        {false, true, true, false, {.panes = true}},
        {false, true, true, true, {.panes = true, .searchPalette = true}},
        // Before the accounts file is read, the panes stand even without an account.
        {false, false, false, true, {.panes = true, .searchPalette = true}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(RootLayers::of(row.showOnboarding, row.accountsLoaded, row.hasAccounts, row.showSearch),
                  row.seen)
            << row.showOnboarding << row.accountsLoaded << row.hasAccounts << row.showSearch;
    }
}

TEST(PaneWidths, TheListNarrowsBeforeTheReaderAndTheSidebarSlidesOut) {
    // 1080 wide: 10 + 250 + 10 + list + 10 + reader + 10, the reader at least 420.
    const PaneWidths narrow = PaneWidths::of(1080, 1);
    EXPECT_DOUBLE_EQ(narrow.sidebarX, 10);
    EXPECT_DOUBLE_EQ(narrow.listX, 270);
    EXPECT_DOUBLE_EQ(narrow.listWidth, 370);
    EXPECT_DOUBLE_EQ(narrow.readerX, 650);
    EXPECT_DOUBLE_EQ(narrow.readerWidth, 420);
    const PaneWidths wide = PaneWidths::of(1600, 1);
    // With room to spare the list stops at 390 and the reader takes the rest up to the margin of
    // 10.
    EXPECT_DOUBLE_EQ(wide.listWidth, 390);
    EXPECT_DOUBLE_EQ(wide.readerX + wide.readerWidth, 1590);
    const PaneWidths gone = PaneWidths::of(1080, 0);
    EXPECT_DOUBLE_EQ(gone.listX, 10);
    EXPECT_LE(gone.sidebarX + PaneWidths::sidebar, 0);
    // The same sum would give 700 - 710 = -10, so here the list's lower limit of 320 holds.
    EXPECT_DOUBLE_EQ(PaneWidths::of(700, 1).listWidth, 320);
}

TEST(SpringCurve, SettlesAtOneAfterASmallOvershoot) {
    EXPECT_DOUBLE_EQ(SpringCurve::at(0), 0);
    double highest = 0;
    // Looks for the peak in steps of a hundredth. Adding up such steps may miss the exact end, so
    // the final value is checked separately below.
    for (double t = 0; t <= SpringCurve::settleSeconds; t += 0.01) {
        highest = std::max(highest, SpringCurve::at(t));
    }
    EXPECT_GT(highest, 1.0);
    EXPECT_LT(highest, 1.02);
    EXPECT_NEAR(SpringCurve::at(SpringCurve::settleSeconds), 1.0, 0.002);
}

class RootViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override { test::qtApplication(); }

    std::unique_ptr<RootView> show() {
        // The callback writes into this fixture, so the view must not outlive the test. The tests
        // keep it in a local pointer.
        auto root = std::make_unique<RootView>(
            model_, [this](const QString& identifier, std::optional<std::int64_t> value) {
                opened_.emplace_back(identifier, value);
            });
        root->resize(1320, 800);
        root->show();
        QApplication::processEvents();
        return root;
    }

    static void settle(int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        // Waits the full time even when nothing is pending, which the checks that something does
        // not appear rely on.
        while (timer.elapsed() < milliseconds) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
    }

    // Pumps events until `done` holds, for at most 30 seconds.
    static void settleUntil(const std::function<bool()>& done) {
        // The spring overshoots, so a position can match for a moment while still moving. This
        // wait lets the motion run out before the condition is first tried.
        settle(550);
        QElapsedTimer timer;
        timer.start();
        // Running out of time is not reported here, so callers check the condition once more
        // themselves.
        while (!done() && timer.elapsed() < 30000) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
    }

    static AccountConfig account(const std::string& email) {
        AccountConfig made;
        made.email = email;
        return made;
    }

    test::ModelFixture fixture_;
    std::shared_ptr<AppModel> model_ = fixture_.makeModel();
    // The requests in the order they came, each with its identifier and optional draft number.
    std::vector<std::pair<QString, std::optional<std::int64_t>>> opened_;
};

TEST_F(RootViewTest, PanesStandUntilTheAccountsFileIsReadEmpty) {
    const auto root = show();
    EXPECT_TRUE(root->messageList()->isVisible());
    EXPECT_TRUE(root->reader()->isVisible());
    ASSERT_NE(root->sidebar(), nullptr);
    EXPECT_TRUE(root->sidebar()->isVisible());
    EXPECT_FALSE(root->noAccountView()->isVisible());

    // The model has no accounts, so the loaded flag alone swaps the panes for the card.
    model_->accountsLoaded = true;
    QApplication::processEvents();
    EXPECT_TRUE(root->noAccountView()->isVisible());
    EXPECT_FALSE(root->messageList()->isVisible());

    // No palette over the card; it comes with the panes once there is an account.
    model_->showSearch = true;
    settle(200);
    EXPECT_FALSE(root->searchModal()->isVisible());
    // showSearch is still true from before. The palette appears with the panes without being asked
    // for again.
    model_->accounts = std::vector<AccountConfig>{account("a@b.test")};
    settle(200);
    EXPECT_TRUE(root->messageList()->isVisible());
    EXPECT_TRUE(root->searchModal()->isVisible());
    EXPECT_EQ(root->searchModal()->geometry(), root->rect());

    // The onboarding over the panes, then gone after its fade.
    model_->showOnboarding = true;
    settle(300);
    EXPECT_TRUE(root->onboarding()->isVisible());
    model_->showOnboarding = false;
    QApplication::processEvents();
    // The wanted layers change at once, while the widget stays visible until its fade ends. That
    // is why its visibility is awaited separately.
    EXPECT_FALSE(root->layers().onboarding);
    settleUntil([&] { return !root->onboarding()->isVisible(); });
    EXPECT_FALSE(root->onboarding()->isVisible());
    EXPECT_TRUE(root->messageList()->isVisible());
}

TEST_F(RootViewTest, AStoredCollapsedSidebarOpensWithoutItAndCollapsingIsStored) {
    // Stored before the view is created, because this is about the state it opens with.
    fixture_.defaults.set(RootView::sidebarCollapsedKey, true);
    {
        const auto root = show();
        EXPECT_TRUE(root->sidebarCollapsed());
        // A collapsed sidebar is absent, not merely hidden, so the accessor returns null.
        EXPECT_EQ(root->sidebar(), nullptr);
        // The list's card starts at the window margin.
        EXPECT_EQ(root->messageList()->mapTo(root.get(), QPoint(0, 0)).x(), 10);

        // The list is told: its button brings the sidebar back.
        ASSERT_NE(root->messageList()->sidebarButton(), nullptr);
        EXPECT_TRUE(root->messageList()->sidebarButton()->isVisible());
        QTest::mouseClick(root->messageList()->sidebarButton(), Qt::LeftButton);
        // The state and the stored value change with the click itself, before the slide has
        // finished.
        EXPECT_FALSE(root->sidebarCollapsed());
        EXPECT_FALSE(fixture_.defaults.boolForKey(RootView::sidebarCollapsedKey));
        // The spring runs on the wall clock: a loaded machine may need longer than its half second.
        settleUntil([&] { return root->messageList()->mapTo(root.get(), QPoint(0, 0)).x() == 270; });
        ASSERT_NE(root->sidebar(), nullptr);
        EXPECT_EQ(root->sidebar()->mapTo(root.get(), QPoint(0, 0)).x(), 10);
        // The margin of 10, the sidebar's 250 and the gap of 10 make 270.
        EXPECT_EQ(root->messageList()->mapTo(root.get(), QPoint(0, 0)).x(), 270);

        root->collapseSidebar();
        EXPECT_TRUE(fixture_.defaults.boolForKey(RootView::sidebarCollapsedKey));
        // The sidebar is gone as soon as it is collapsed, even though the list still has to slide
        // back to 10.
        EXPECT_EQ(root->sidebar(), nullptr);
        settleUntil([&] { return root->messageList()->mapTo(root.get(), QPoint(0, 0)).x() == 10; });
        EXPECT_EQ(root->messageList()->mapTo(root.get(), QPoint(0, 0)).x(), 10);
    }
    // The first view ended with its block, so the next one starts afresh from the stored value.
    fixture_.defaults.set(RootView::sidebarCollapsedKey, false);
    const auto root = show();
    EXPECT_NE(root->sidebar(), nullptr);
}

TEST_F(RootViewTest, EachNewDraftToOpenMakesOneComposeRequestButNotTheFirstValue) {
    // Set before the view exists, so it is a starting value and not a request. It must neither
    // open a window nor be cleared.
    model_->draftToOpen = std::int64_t{5};
    const auto root = show();
    settle(50);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(model_->draftToOpen.get(), std::optional<std::int64_t>(5));

    model_->draftToOpen = std::int64_t{7};
    settle(50);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].first, "compose");
    EXPECT_EQ(opened_[0].second, std::optional<std::int64_t>(7));
    // The view empties the value once it has handed the draft over.
    EXPECT_EQ(model_->draftToOpen.get(), std::nullopt);

    // The same number counts as a new request, because the value was emptied in between. Were it
    // left at 7, setting 7 again would not be a change.
    model_->draftToOpen = std::int64_t{7};
    settle(50);
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[1].second, std::optional<std::int64_t>(7));
    EXPECT_EQ(model_->draftToOpen.get(), std::nullopt);
}

} // namespace
} // namespace tolvex
