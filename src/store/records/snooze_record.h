// One row of table `snooze`: a message moved away until its wake time, named by its Message-ID (exactly
// as on the message row) and the mailbox it returns to. The pair (accountID, messageID) is the key. A
// plain value; every field maps to the column of the same name.
#pragma once

#include "store/records/timestamp.h"

#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct SnoozeRecord {
    std::string accountID;
    std::string messageID;
    std::string originalMailbox;
    Timestamp until;
    Timestamp createdAt;

    bool operator==(const SnoozeRecord&) const = default;

    void encode(RecordColumns& columns) const;
    // Throws RowDecodingError.
    static SnoozeRecord decode(const SQLRow& row);
};

} // namespace tolvex
