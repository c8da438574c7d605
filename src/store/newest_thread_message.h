#pragma once

#include "store/records/timestamp.h"
#include "store/sql/sql_statement.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvex {

class SQLConnection;
class SQLRow;

// Finds the newest message of a thread outside the account's drafts, trash and junk folders, looking
// those folders up once an account. Used inside one transaction the caller opened on the connection,
// so that a list of conversations is judged in one read with its statements prepared once.
class NewestThreadMessage {
public:
    // What the lists judge of that message.
    struct Found {
        std::int64_t id = 0;
        std::string fromAddress;
        std::optional<Timestamp> date;
        std::string subject;
        std::string snippet;

        static Found decode(const SQLRow& row);
    };

    explicit NewestThreadMessage(SQLConnection& connection);

    // Among the thread's visible messages, oldest first and one per Message-ID as fetchThreadMessages
    // gives them, the last outside the excluded folders; none when there is none. With `rows`, adds the
    // ids of all the thread's visible rows to it.
    std::optional<Found> of(const std::string& accountID, const std::string& threadID,
                            std::vector<std::int64_t>* rows = nullptr);
    // The account's drafts, trash and junk folders.
    const std::set<std::string>& excludedFolders(const std::string& accountID);

private:
    SQLStatement threadStatement;
    SQLStatement excludedStatement;
    std::unordered_map<std::string, std::set<std::string>> excludedByAccount;
};

} // namespace tolvex
