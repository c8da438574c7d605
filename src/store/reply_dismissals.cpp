/*
 * Looks up the message row a thread was dismissed at and compares it with the one asked about,
 * rebinding one prepared query for each call.
 */
#include "store/reply_dismissals.h"

#include "store/sql/sql_connection.h"

#include <optional>

namespace tolvex {

ReplyDismissals::ReplyDismissals(SQLConnection& connection) : connection(connection) {}

bool ReplyDismissals::isDismissed(const std::string& accountID, const std::string& threadID,
                                  std::int64_t messageRowID) {
    if (!statement)
        statement.emplace(connection.prepare(
            "SELECT lastMessageRowID FROM reply_dismissal WHERE accountID = ? AND threadID = ?"));
    const std::optional<std::int64_t> dismissedAt =
        statement->bind(accountID, threadID).fetchOne<std::int64_t>();
    // An empty optional never equals a number, so a thread without a dismissal row gives false.
    return dismissedAt == messageRowID;
}

} // namespace tolvex
