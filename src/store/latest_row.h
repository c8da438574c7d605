// What the merge of list pages needs of a conversation's latest row; the whole record is read only for
// the rows kept.
#pragma once

#include "store/records/timestamp.h"
#include "store/sql/sql_row.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct LatestRow {
    std::int64_t id = 0;
    std::string accountID;
    std::optional<std::string> threadID;
    std::optional<Timestamp> date;
    std::int64_t uid = 0;

    bool operator==(const LatestRow&) const = default;

    static LatestRow decode(const SQLRow& row) {
        return {row.get<std::int64_t>("id"), row.get<std::string>("accountID"),
                row.get<std::optional<std::string>>("threadID"), row.get<std::optional<Timestamp>>("date"),
                row.get<std::int64_t>("uid")};
    }

    // The list's order: newest first, a missing date being the distant past, then the higher uid.
    static bool newerFirst(const LatestRow& left, const LatestRow& right) {
        if (left.date != right.date)
            return left.date > right.date;
        return left.uid > right.uid;
    }

    // The conversation the row stands for: its thread, or the row alone without one.
    std::string threadKey() const {
        std::string key = accountID + '\x1f';
        if (threadID)
            return key + *threadID;
        return key + "row:" + std::to_string(id);
    }
};

} // namespace tolvex
