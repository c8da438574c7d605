// The SQL condition that keeps a message row of any of some mailboxes, with its arguments.
#pragma once

#include "store/records/mailbox_pair.h"
#include "store/sql/stored_value.h"

#include <string>
#include <vector>

namespace tolvex {

struct MailboxFilter {
    // "((accountID = ? AND mailbox = ?) OR ...)".
    std::string sql;
    std::vector<StoredValue> arguments;

    explicit MailboxFilter(const std::vector<MailboxPair>& mailboxes) : sql("(") {
        for (const MailboxPair& pair : mailboxes) {
            sql +=
                arguments.empty() ? "(accountID = ? AND mailbox = ?)" : " OR (accountID = ? AND mailbox = ?)";
            arguments.push_back(StoredValue::of(pair.accountID));
            arguments.push_back(StoredValue::of(pair.mailbox));
        }
        sql += ")";
    }
};

} // namespace tolvex
