#include "store/newest_thread_message.h"

#include "store/sql/sql_connection.h"

#include <utility>

namespace tolvex {

NewestThreadMessage::NewestThreadMessage(SQLConnection& connection)
    : threadStatement(connection.prepare("SELECT * FROM message WHERE accountID = ? AND threadID = ? AND "
                                         "hiddenByChange IS NULL ORDER BY date, id")),
      excludedStatement(connection.prepare(
          "SELECT name FROM folder WHERE accountID = ? AND role IN ('drafts', 'trash', 'junk')")) {}

std::optional<StoredMessage> NewestThreadMessage::of(const StoredMessage& latest) {
    auto excluded = excludedByAccount.find(latest.accountID);
    if (excluded == excludedByAccount.end()) {
        const std::vector<std::string> names =
            excludedStatement.bind(latest.accountID).fetchAll<std::string>();
        excluded =
            excludedByAccount.emplace(latest.accountID, std::set<std::string>(names.begin(), names.end()))
                .first;
    }
    std::vector<StoredMessage> thread = threadMessages(latest.accountID, *latest.threadID);
    std::erase_if(thread,
                  [&](const StoredMessage& message) { return excluded->second.contains(message.mailbox); });
    if (thread.empty())
        return std::nullopt;
    return std::move(thread.back());
}

std::vector<StoredMessage> NewestThreadMessage::threadMessages(const std::string& accountID,
                                                               const std::string& threadID) {
    std::vector<StoredMessage> rows = threadStatement.bind(accountID, threadID).fetchAll<StoredMessage>();
    std::vector<StoredMessage> unique;
    std::set<std::string> messageIDs;
    for (StoredMessage& row : rows) {
        if (!row.messageID || messageIDs.insert(*row.messageID).second)
            unique.push_back(std::move(row));
    }
    return unique;
}

} // namespace tolvex
