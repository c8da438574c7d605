#pragma once

#include "store/records/stored_message.h"
#include "store/sql/sql_statement.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvex {

class SQLConnection;

// Finds the newest message of a conversation's thread outside the account's drafts, trash and junk
// folders, looking those folders up once an account. Used inside one transaction the caller opened on
// `connection`, so that a list of conversations is judged in one read with statements prepared once.
class NewestThreadMessage {
public:
    explicit NewestThreadMessage(SQLConnection& connection);

    // The newest such message of the thread of `latest`, which has a thread; none when there is none.
    std::optional<StoredMessage> of(const StoredMessage& latest);
    // Visible messages of a thread, oldest first, one per Message-ID (the first of each).
    std::vector<StoredMessage> threadMessages(const std::string& accountID, const std::string& threadID);

private:
    SQLStatement threadStatement;
    SQLStatement excludedStatement;
    std::unordered_map<std::string, std::set<std::string>> excludedByAccount;
};

} // namespace tolvex
