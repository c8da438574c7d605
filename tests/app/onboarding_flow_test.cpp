// The first run's pages, their navigation and the notification demo's timing.
#include "app/setup/notification_demo_script.h"
#include "app/setup/onboarding_flow.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/task_handle.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex {
namespace {

using Step = OnboardingFlow::Step;
using Class = OnboardingFlow::NotificationClass;
using Action = OnboardingFlow::Action;
using namespace std::chrono_literals;

// Covers the first run's rules, which are static functions of a step, a permission class and an
// account count, and then the notification demo on a loop whose time moves only when a test
// advances it. The navigation tests compare whole buttons by value. The demo tests go through the
// fixture's start(), which spawns the script with a callback that rewrites the list of shown
// subjects; they then drive the loop and read that list.
TEST(OnboardingFlow, StepsMoveAlongTheLineAndDecodeOnlyTheirRawValues) {
    EXPECT_EQ(OnboardingFlow::fromRaw(0), Step::welcome);
    EXPECT_EQ(OnboardingFlow::fromRaw(4), Step::ready);
    // The five steps have the raw values 0 to 4, so 5 and -1 lie just outside at each end. Both
    // decode to nothing instead of being clamped to the nearest step.
    EXPECT_EQ(OnboardingFlow::fromRaw(5), std::nullopt);
    EXPECT_EQ(OnboardingFlow::fromRaw(-1), std::nullopt);

    EXPECT_EQ(OnboardingFlow::advanced(Step::welcome), Step::promise);
    EXPECT_EQ(OnboardingFlow::advanced(Step::accounts), Step::ready);
    // Neither direction wraps: the last step advances to itself, and below the first one backs to
    // itself.
    EXPECT_EQ(OnboardingFlow::advanced(Step::ready), Step::ready);
    EXPECT_EQ(OnboardingFlow::backed(Step::promise), Step::welcome);
    EXPECT_EQ(OnboardingFlow::backed(Step::ready), Step::accounts);
    EXPECT_EQ(OnboardingFlow::backed(Step::welcome), Step::welcome);

    // The label counts from one and the raw value from zero, so welcome, raw value 0, reads as
    // step 1.
    EXPECT_EQ(OnboardingFlow::dotsLabel(Step::welcome), "Step 1 of 5");
    EXPECT_EQ(OnboardingFlow::dotsLabel(Step::ready), "Step 5 of 5");
}

TEST(OnboardingFlow, PermissionClasses) {
    EXPECT_EQ(OnboardingFlow::classify(NotificationAuthorization::authorized), Class::on);
    EXPECT_EQ(OnboardingFlow::classify(NotificationAuthorization::provisional), Class::on);
    EXPECT_EQ(OnboardingFlow::classify(NotificationAuthorization::denied), Class::off);
    EXPECT_EQ(OnboardingFlow::classify(NotificationAuthorization::notDetermined), Class::undecided);
    // Ephemeral falls in with notDetermined, so by the table below its notifications page asks for
    // permission and does not point to the settings.
    EXPECT_EQ(OnboardingFlow::classify(NotificationAuthorization::ephemeral), Class::undecided);
}

TEST(OnboardingFlow, NavigationRowPerStepAndPermission) {
    using Button = OnboardingFlow::Button;
    const Button next{"Continue", true, true, true, Action::advance};
    // Carries the same action as Continue, so turning the request down still moves the first run
    // on.
    const Button notNow{"Not Now", false, false, true, Action::advance};
    struct Case {
        Step step;
        Class notifications;
        std::size_t accounts;
        bool back;
        std::vector<Button> buttons;
    };
    // The notifications page is listed with all three classes because its buttons depend on the
    // class. The accounts page is listed with 0 and 2 accounts: without one the last two flags of
    // Continue are false, with two it is the ordinary button.
    const Case cases[] = {
        {Step::welcome, Class::undecided, 0, false, {next}},
        {Step::promise, Class::undecided, 0, true, {next}},
        {Step::notifications,
         Class::undecided,
         0,
         true,
         {notNow, {"Allow Notifications", true, true, true, Action::requestPermission}}},
        {Step::notifications,
         Class::off,
         0,
         true,
         {notNow, {"Open Settings", true, true, true, Action::openSettings}}},
        {Step::notifications, Class::on, 0, true, {next}},
        {Step::accounts, Class::on, 0, true, {{"Continue", true, false, false, Action::advance}}},
        {Step::accounts, Class::on, 2, true, {next}},
        {Step::ready, Class::off, 1, true, {{"Open Inbox", true, true, true, Action::finish}}},
    };
    for (const Case& c : cases) {
        // Steps repeat in the table, so the trace adds the class number. The two accounts rows
        // share both and differ only in their account count.
        SCOPED_TRACE(OnboardingFlow::dotsLabel(c.step) + " class " +
                     std::to_string(static_cast<int>(c.notifications)));
        const OnboardingFlow::Navigation row =
            OnboardingFlow::navigation(c.step, c.notifications, c.accounts);
        EXPECT_EQ(row.back, c.back);
        EXPECT_EQ(row.buttons, c.buttons);
    }
}

TEST(OnboardingFlow, OnlyTheFirstAccountOnTheAccountsPageMovesToReady) {
    // Only going from none to some moves on: 0 to 3 counts like 0 to 1, while 1 to 2 and 1 to 0
    // leave the page as it is.
    EXPECT_EQ(OnboardingFlow::afterAccountsChanged(Step::accounts, 0, 1), Step::ready);
    EXPECT_EQ(OnboardingFlow::afterAccountsChanged(Step::accounts, 0, 3), Step::ready);
    EXPECT_EQ(OnboardingFlow::afterAccountsChanged(Step::accounts, 1, 2), std::nullopt);
    EXPECT_EQ(OnboardingFlow::afterAccountsChanged(Step::promise, 0, 1), std::nullopt);
    EXPECT_EQ(OnboardingFlow::afterAccountsChanged(Step::accounts, 1, 0), std::nullopt);
}

class NotificationDemo : public ::testing::Test {
protected:
    TaskHandle start(bool reduceMotion) {
        return spawn(loop, NotificationDemoScript::play(reduceMotion, [this](const auto& shown) {
                         // Each call passes the full list of banners shown so far, so the old
                         // subjects are dropped first; appending would list earlier banners twice.
                         subjects.clear();
                         for (const NotificationSample& sample : shown) {
                             subjects.push_back(sample.subject);
                         }
                         ++updates;
                     }));
    }

    ManualRunLoop loop;
    std::vector<std::string> subjects;
    // Counts the callback's calls, which tells three banners in one update from three updates of
    // one banner more.
    int updates = 0;
};

TEST_F(NotificationDemo, BannersArriveAtTheirTimesAndStopAtThree) {
    start(false);
    loop.runUntilIdle();
    EXPECT_TRUE(subjects.empty());
    // The banners are due at 450, 1350 and 2250 ms: a first wait of 450 ms, then 900 ms between
    // them. Stopping 1 ms short of the first two shows that they do not come early.
    loop.advance(449ms);
    EXPECT_TRUE(subjects.empty());
    loop.advance(1ms);
    EXPECT_EQ(subjects, std::vector<std::string>{"Photos from the weekend"});
    loop.advance(899ms);
    EXPECT_EQ(subjects.size(), 1u);
    loop.advance(1ms);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Photos from the weekend", "Contract draft, second pass"}));
    loop.advance(900ms);
    EXPECT_EQ(subjects.size(), 3u);
    EXPECT_EQ(subjects.back(), "Lunch on Friday?");
    // Long after the third banner there is no fourth and no timer left, so the script ends and
    // does not loop.
    loop.advance(10s);
    EXPECT_EQ(subjects.size(), 3u);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(NotificationDemo, ACancelledWaitAddsNothingAndAReplayStartsEmpty) {
    TaskHandle first = start(false);
    // 500 ms lies between the first banner at 450 ms and the second at 1350 ms, so the cancel
    // reaches the task during a wait.
    loop.advance(500ms);
    ASSERT_EQ(subjects.size(), 1u);
    first.cancel();
    loop.advance(5s);
    EXPECT_EQ(subjects.size(), 1u);

    start(false);
    // No time passes here, yet the banner left by the cancelled run is gone: the script reports an
    // empty list before its first wait.
    loop.runUntilIdle();
    EXPECT_TRUE(subjects.empty());
    loop.advance(450ms);
    EXPECT_EQ(subjects.size(), 1u);
}

TEST_F(NotificationDemo, ReducedMotionShowsAllThreeAtOnce) {
    start(true);
    loop.runUntilIdle();
    EXPECT_EQ(subjects.size(), 3u);
    // A single update means that reduced motion also skips the empty list that a normal run
    // reports first.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

} // namespace
} // namespace tolvex
