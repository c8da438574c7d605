/*
 * Maps a server folder and its sync state to a row and back. Both methods use the same column
 * names, so a field added to one must be added to the other or it is lost on the way through the
 * database.
 */
#include "store/records/stored_folder.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

void StoredFolder::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("accountID", accountID);
    columns.add("name", name);
    columns.add("role", role);
    columns.add("selectable", selectable);
    columns.add("uidValidity", uidValidity);
    columns.add("uidNext", uidNext);
    columns.add("highestModSeq", highestModSeq);
    columns.add("messageCount", messageCount);
    columns.add("lastSyncedAt", lastSyncedAt);
    columns.add("windowLow", windowLow);
}

StoredFolder StoredFolder::decode(const SQLRow& row) {
    StoredFolder folder;
    folder.id = row.get<std::optional<std::int64_t>>("id");
    folder.accountID = row.get<std::string>("accountID");
    folder.name = row.get<std::string>("name");
    folder.role = row.get<std::optional<std::string>>("role");
    folder.selectable = row.get<bool>("selectable");
    // The sync values are read as optionals so that one not yet known stays absent instead of
    // turning into 0, which would look like a real value.
    folder.uidValidity = row.get<std::optional<std::int64_t>>("uidValidity");
    folder.uidNext = row.get<std::optional<std::int64_t>>("uidNext");
    folder.highestModSeq = row.get<std::optional<std::int64_t>>("highestModSeq");
    folder.messageCount = row.get<std::int64_t>("messageCount");
    folder.lastSyncedAt = row.get<std::optional<Timestamp>>("lastSyncedAt");
    folder.windowLow = row.get<std::optional<std::int64_t>>("windowLow");
    return folder;
}

} // namespace tolvex
