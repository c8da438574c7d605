// What a count of unread conversations found, kept by its caller and handed to the next count, which
// looks again only at the rows written since. Its contents belong to the store; a default value (or one
// from another store) makes the next count read every unread row.
#pragma once

#include "store/records/mail_category.h"
#include "store/records/mailbox_pair.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvex {

struct UnreadTally {
    struct Row {
        // The conversation the row counts for: its account and thread, or the row alone.
        std::string conversation;
        std::optional<MailCategory> category;
    };

    // The journal and the point of it up to which the tally holds, and the data version of the file then.
    std::int64_t journal = 0;
    std::int64_t position = 0;
    std::int64_t dataVersion = 0;
    std::vector<MailboxPair> mailboxes;
    // The unseen visible rows of the mailboxes.
    std::unordered_map<std::int64_t, Row> rows;
    // How many of those rows each conversation has, by category; none of a category is no entry.
    std::map<MailCategory, std::unordered_map<std::string, std::int64_t>> conversations;
};

} // namespace tolvex
