/*
 * Both tasks end by passing the notifier's current status to the callback, each after an optional
 * or fixed step whose own result is dropped.
 */
#include "app/notification_permission.h"

namespace tolvex {

// The notifier is taken by value, so the task itself keeps it alive until the report has run.
Task<void> readNotificationPermission(std::shared_ptr<MailNotifier> notifier, bool checkBadge,
                                      std::function<void(NotificationAuthorization)> report) {
    if (!notifier) {
        co_return;
    }
    if (checkBadge) {
        (void)notifier->checkBadgeAuthorization();
    }
    report(notifier->notificationSettings());
}

Task<void> requestNotificationPermission(std::shared_ptr<MailNotifier> notifier,
                                         std::function<void(NotificationAuthorization)> report) {
    if (!notifier) {
        co_return;
    }
    (void)notifier->requestAuthorization();
    // Reports the status read after the request, not the request's bool, which cannot tell the
    // several statuses apart.
    report(notifier->notificationSettings());
}

} // namespace tolvex
