/*
 * Finds the newest message of a thread by walking its visible rows from oldest to newest and
 * keeping the last one that counts. Both statements are prepared once and reused for each thread,
 * and the excluded folders are remembered per account.
 */
#include "store/newest_thread_message.h"

#include "store/sql/sql_connection.h"
#include "store/text_key.h"

#include <utility>
#include <vector>

namespace tolvex {

// Reads by column name, so the thread query must select each of these columns.
NewestThreadMessage::Found NewestThreadMessage::Found::decode(const SQLRow& row) {
    return {row.get<std::int64_t>("id"), row.get<std::string>("fromAddress"),
            row.get<std::optional<Timestamp>>("date"), row.get<std::string>("subject"),
            row.get<std::string>("snippet")};
}

// Rows without a date sort first in SQLite, so a dated message wins over them; at equal dates the
// higher id wins.
NewestThreadMessage::NewestThreadMessage(SQLConnection& connection)
    : threadStatement(connection.prepare(
          "SELECT id, mailbox, messageID, fromAddress, date, subject, snippet FROM message "
          "WHERE threadIDKey = ? AND accountID = ? AND threadID = ? AND hiddenByChange IS NULL "
          "ORDER BY date, id")),
      excludedStatement(connection.prepare(
          "SELECT name FROM folder WHERE accountID = ? AND role IN ('drafts', 'trash', 'junk')")) {}

// An empty result is remembered too. Folder changes made after the first lookup are not noticed by
// this object. The returned reference stays valid as accounts are added, since unordered_map does
// not move its elements.
const std::set<std::string>& NewestThreadMessage::excludedFolders(const std::string& accountID) {
    auto excluded = excludedByAccount.find(accountID);
    if (excluded == excludedByAccount.end()) {
        const std::vector<std::string> names = excludedStatement.bind(accountID).fetchAll<std::string>();
        excluded =
            excludedByAccount.emplace(accountID, std::set<std::string>(names.begin(), names.end())).first;
    }
    return excluded->second;
}

std::optional<NewestThreadMessage::Found> NewestThreadMessage::of(const std::string& accountID,
                                                                  const std::string& threadID,
                                                                  std::vector<std::int64_t>* rows) {
    const std::set<std::string>& excluded = excludedFolders(accountID);
    // A Message-ID counts once, at its first row, even when that row lies in an excluded folder.
    std::optional<Found> newest;
    // Example: "<a>" in trash, a copy of "<a>" in the inbox, "<b>" in sent, "<c>" in drafts. The
    // copy is skipped, the draft excluded, and "<b>" is returned.
    std::set<std::string> messageIDs;
    threadStatement.bind(TextKey::of(threadID), accountID, threadID);
    while (threadStatement.step()) {
        const SQLRow row = threadStatement.row();
        // Added before the duplicate and folder tests, so copies and excluded rows are listed too.
        if (rows)
            rows->push_back(row.get<std::int64_t>("id"));
        const auto messageID = row.get<std::optional<std::string>>("messageID");
        // Rows without a Message-ID cannot be matched as copies, so each counts.
        if (messageID && !messageIDs.insert(*messageID).second)
            continue;
        if (!excluded.contains(row.get<std::string>("mailbox")))
            newest = Found::decode(row);
    }
    threadStatement.restart();
    return newest;
}

} // namespace tolvex
