/*
 * Maps a snoozed message to its row and back, with both times carried as timestamps.
 */
#include "store/records/snooze_record.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

void SnoozeRecord::encode(RecordColumns& columns) const {
    columns.add("accountID", accountID);
    columns.add("messageID", messageID);
    columns.add("originalMailbox", originalMailbox);
    columns.add("until", until);
    columns.add("createdAt", createdAt);
}

SnoozeRecord SnoozeRecord::decode(const SQLRow& row) {
    // Values are matched by position, so they must follow the declaration order; swapping until
    // and createdAt would still compile.
    return SnoozeRecord{row.get<std::string>("accountID"), row.get<std::string>("messageID"),
                        row.get<std::string>("originalMailbox"), row.get<Timestamp>("until"),
                        row.get<Timestamp>("createdAt")};
}

} // namespace tolvex
