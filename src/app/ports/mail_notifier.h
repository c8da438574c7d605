// The port that posts new-mail notifications (the desktop's notification service in the window app).
// Called on the model's loop; must not block it.
#pragma once

#include "store/records/stored_message.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {

class MailNotifier {
public:
    virtual ~MailNotifier() = default;

    // `messages` in the order they are posted; those in `signInCodeIDs` carry a sign-in code.
    virtual void notifyNewMail(const std::vector<StoredMessage>& messages,
                               const std::set<std::int64_t>& signInCodeIDs,
                               const std::optional<std::string>& accountLabel) = 0;
};

} // namespace tolvex
