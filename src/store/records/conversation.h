// A thread summary for message lists: its newest message in the listed mailboxes, how many visible
// messages the thread has in all mailboxes of the account (copies of one Message-ID counted once), and
// whether any visible message in the listed mailboxes is unseen or flagged.
#pragma once

#include "store/records/stored_message.h"

#include <cstdint>

namespace tolvex {

struct Conversation {
    StoredMessage latest;
    std::int64_t count = 1;
    bool hasUnread = false;
    bool isFlagged = false;

    bool operator==(const Conversation&) const = default;
};

} // namespace tolvex
