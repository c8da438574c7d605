// One row of table `folder`: a server folder of an account with its sync state. A plain value.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct StoredFolder {
    std::optional<std::int64_t> id{};
    std::string accountID{};
    std::string name{};
    // "inbox", "sent", "drafts", "trash", "junk", "archive", "flagged", "all", or none.
    std::optional<std::string> role{};
    bool selectable = true;
    std::optional<std::int64_t> uidValidity{};
    std::optional<std::int64_t> uidNext{};
    std::optional<std::int64_t> highestModSeq{};
    std::int64_t messageCount = 0;
    std::optional<Timestamp> lastSyncedAt{};
    // Lowest UID down to which the folder's messages have been fetched.
    std::optional<std::int64_t> windowLow{};

    bool operator==(const StoredFolder&) const = default;

    void encode(RecordColumns& columns) const;
    static StoredFolder decode(const SQLRow& row);
};

} // namespace tolvex
