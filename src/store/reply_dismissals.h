#pragma once

#include "store/sql/sql_statement.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class SQLConnection;

// Reads reply dismissals inside one transaction the caller opened on a connection, with the statement
// prepared once for a whole list, at its first question.
class ReplyDismissals {
public:
    explicit ReplyDismissals(SQLConnection& connection);

    // True only when the thread was dismissed at exactly this message.
    bool isDismissed(const std::string& accountID, const std::string& threadID, std::int64_t messageRowID);

private:
    SQLConnection& connection;
    std::optional<SQLStatement> statement;
};

} // namespace tolvex
