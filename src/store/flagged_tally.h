// What a count of flagged messages found, kept by its caller and handed to the next count, which looks
// again only at the rows written since. Its contents belong to the store; a default value (or one from
// another store) makes the next count read every flagged row.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace tolvex {

struct FlaggedTally {
    // The journal and the point of it up to which the tally holds, and the data version of the file then.
    std::int64_t journal = 0;
    std::int64_t position = 0;
    std::int64_t dataVersion = 0;
    // The flagged visible rows.
    std::unordered_set<std::int64_t> rows;
};

} // namespace tolvex
