// Reading and asking for the permission to show notifications, for the views that show it. The status
// goes to `report`, which runs on the task's loop; without a notifier nothing is read and nothing
// reported.
#pragma once

#include "app/ports/mail_notifier.h"
#include "platform/async/task.h"

#include <functional>
#include <memory>

namespace tolvex {

// Reads the permission, after checking the badge permission first when `checkBadge` is set.
Task<void> readNotificationPermission(std::shared_ptr<MailNotifier> notifier, bool checkBadge,
                                      std::function<void(NotificationAuthorization)> report);

// Asks the user for the permission, then reads it again: refused or failed alike.
Task<void> requestNotificationPermission(std::shared_ptr<MailNotifier> notifier,
                                         std::function<void(NotificationAuthorization)> report);

} // namespace tolvex
