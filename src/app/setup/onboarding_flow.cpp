/*
 * Decides the first run's page order and buttons as pure functions: the caller keeps the current
 * step and passes it in with the permission and account count. Every step change by one page goes
 * through fromRaw, whose range check stops it at both ends. The system's permission status is
 * first reduced by classify, and navigation and statusLine work from that result.
 */
#include "app/setup/onboarding_flow.h"

namespace tolvex {

std::optional<OnboardingFlow::Step> OnboardingFlow::fromRaw(int raw) {
    // The check must come before the cast, since a cast alone would accept a number that names no
    // step. stepCount has to grow with the enumeration, or a new last page can't be reached.
    if (raw < 0 || raw >= stepCount) {
        return std::nullopt;
    }
    return static_cast<Step>(raw);
}

OnboardingFlow::Step OnboardingFlow::advanced(Step step) {
    // From ready (4) the next number is 5, which fromRaw refuses, so the step stays ready.
    return fromRaw(static_cast<int>(step) + 1).value_or(step);
}

OnboardingFlow::Step OnboardingFlow::backed(Step step) {
    // From welcome (0) the number is -1, which is refused as well, so the step stays welcome.
    return fromRaw(static_cast<int>(step) - 1).value_or(step);
}

OnboardingFlow::NotificationClass OnboardingFlow::classify(NotificationAuthorization status) {
    switch (status) {
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::provisional:
        return NotificationClass::on;
    case NotificationAuthorization::denied:
        return NotificationClass::off;
    case NotificationAuthorization::notDetermined:
    // An ephemeral permission is treated like one never asked for, so the page offers the request
    // button.
    case NotificationAuthorization::ephemeral:
        break;
    }
    return NotificationClass::undecided;
}

std::optional<OnboardingFlow::Step> OnboardingFlow::afterAccountsChanged(Step step, std::size_t before,
                                                                         std::size_t after) {
    // Going from 0 to 2 accounts moves on too, but 1 to 2 doesn't, so a user who came back to add
    // another account stays on the page.
    if (step == Step::accounts && before == 0 && after > 0) {
        return Step::ready;
    }
    return std::nullopt;
}

OnboardingFlow::Navigation OnboardingFlow::navigation(Step step, NotificationClass notifications,
                                                      std::size_t accountCount) {
    const Button next{"Continue"};
    // The values after the title are primary, prominent, enabled and action, in that order. This
    // button is secondary and faint but enabled, and it moves on without touching the permission.
    const Button notNow{"Not Now", false, false, true, Action::advance};
    switch (step) {
    case Step::welcome:
        return {false, {next}};
    case Step::promise:
        return {true, {next}};
    case Step::notifications:
        switch (notifications) {
        case NotificationClass::on:
            return {true, {next}};
        case NotificationClass::off:
            return {true, {notNow, {"Open Settings", true, true, true, Action::openSettings}}};
        case NotificationClass::undecided:
            break;
        }
        return {true, {notNow, {"Allow Notifications", true, true, true, Action::requestPermission}}};
    case Step::accounts: {
        const bool any = accountCount > 0;
        // One condition drives both the look and the enabling: without an account the button is
        // faint and can't be pressed, so this row offers no way forward until one is added.
        return {true, {{"Continue", true, any, any, Action::advance}}};
    }
    case Step::ready:
        break;
    }
    return {true, {{"Open Inbox", true, true, true, Action::finish}}};
}

std::string OnboardingFlow::dotsLabel(Step step) {
    // Steps count from 0 and the label from 1, so accounts (3) reads "Step 4 of 5".
    return "Step " + std::to_string(static_cast<int>(step) + 1) + " of " + std::to_string(stepCount);
}

OnboardingFlow::StatusLine OnboardingFlow::statusLine(NotificationClass notifications) {
    switch (notifications) {
    case NotificationClass::on:
        return {"checkmark.circle",
                "Notifications are on. The launcher icon also shows how many conversations "
                "from people are unread."};
    case NotificationClass::off:
        return {"gearshape", "Notifications are off for Tolvex Mail. Open the system settings, turn on Allow "
                             "notifications, then come back."};
    case NotificationClass::undecided:
        break;
    }
    return {"gearshape", "You can change this any time in the system settings."};
}

} // namespace tolvex
