// The first run's pages and what their navigation row offers, apart from any drawing.
#pragma once

#include "app/ports/mail_notifier.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct OnboardingFlow {
    enum class Step { welcome = 0, promise = 1, notifications = 2, accounts = 3, ready = 4 };
    static constexpr int stepCount = 5;

    // 0 to 4; anything else gives none.
    static std::optional<Step> fromRaw(int raw);
    // One page along the line, staying put at its ends.
    static Step advanced(Step step);
    static Step backed(Step step);

    // How the notifications page reads the permission.
    enum class NotificationClass { on, off, undecided };
    static NotificationClass classify(NotificationAuthorization status);

    // The page to move to when the number of accounts changed from `before` to `after`: `ready` only for
    // the first account added while on `accounts`.
    static std::optional<Step> afterAccountsChanged(Step step, std::size_t before, std::size_t after);

    enum class Action { advance, requestPermission, openSettings, finish };
    struct Button {
        std::string title;
        bool primary = true;
        // A faint capsule when false; only primary buttons are drawn prominent.
        bool prominent = true;
        bool enabled = true;
        Action action = Action::advance;
        bool operator==(const Button&) const = default;
    };
    struct Navigation {
        bool back = true;
        std::vector<Button> buttons;
        bool operator==(const Navigation&) const = default;
    };
    static Navigation navigation(Step step, NotificationClass notifications, std::size_t accountCount);

    // "Step 1 of 5" … "Step 5 of 5".
    static std::string dotsLabel(Step step);

    // The notifications page's status line: a symbol and its text.
    struct StatusLine {
        std::string symbol;
        std::string text;
    };
    static StatusLine statusLine(NotificationClass notifications);
};

} // namespace tolvex
