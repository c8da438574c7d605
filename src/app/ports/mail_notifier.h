// The port that posts new-mail notifications (the desktop's notification service in the window app) and
// hands the user's answers to them back. Called on the model's loop; must not block it.
#pragma once

#include "store/records/stored_message.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {

// An action button of a notification category.
struct NotificationAction {
    std::string identifier;
    std::string title;
    bool operator==(const NotificationAction&) const = default;
};

// A kind of notification with its action buttons.
struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

// The user's permission for this app's notifications, as the system keeps it.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

class MailNotifier {
public:
    virtual ~MailNotifier() = default;

    // The user opened a notification (the message's row id; none for a summary). Empty: nothing runs.
    std::function<void(std::optional<std::int64_t>)> onOpen;
    // The user chose "Copy Code" on the message's notification. Empty: nothing runs.
    std::function<void(std::int64_t)> onCopyCode;

    // Starts taking the user's answers to notifications (clicks and actions), once, at launch.
    virtual void becomeResponder() {}
    // The categories notifications may be posted with; replaces any given before.
    virtual void setCategories(const std::vector<NotificationCategory>& categories) { (void)categories; }

    // `messages` in the order they are posted; those in `signInCodeIDs` carry a sign-in code.
    virtual void notifyNewMail(const std::vector<StoredMessage>& messages,
                               const std::set<std::int64_t>& signInCodeIDs,
                               const std::optional<std::string>& accountLabel) = 0;
    // The permission as the system keeps it now.
    virtual NotificationAuthorization notificationSettings() const {
        return NotificationAuthorization::notDetermined;
    }
    // Asks for the permission; false when it was not granted or could not be asked.
    virtual bool requestAuthorization() const { return false; }
    // The permission and the badge setting in a line for the log.
    virtual std::string checkBadgeAuthorization() const { return {}; }

    // Takes back the notifications of these messages (read now); never a summary.
    virtual void removeDelivered(const std::vector<std::int64_t>& rowIDs) { (void)rowIDs; }
};

} // namespace tolvex
