// A mailbox of the store: an account id and a folder name, as in the `accountID` and `mailbox` columns
// of a message row. Lists of pairs select the mailboxes of conversation lists, counts and
// cross-account queries.
#pragma once

#include <string>

namespace tolvex {

struct MailboxPair {
    std::string accountID;
    std::string mailbox;

    bool operator==(const MailboxPair&) const = default;
};

} // namespace tolvex
