// The rows a connection wrote, as its update hook reports them, so that a reader that keeps results can
// judge again only what was written since. Owned by the store beside its queue and used only under the
// queue's access (the hook runs inside the writes, the questions inside reads). Writes of other
// connections are not seen: the caller tells them by the data version.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

struct sqlite3;

namespace tolvex {

class WriteJournal {
public:
    struct Written {
        // Message rows inserted, updated or deleted.
        std::set<std::int64_t> messageRows;
        // Every other table with a row written.
        std::set<std::string> tables;
    };

    // Installs the hook: the connection must close before this journal goes.
    explicit WriteJournal(sqlite3* connection);

    // Tells this journal from any other, so that a position is asked only of the journal that gave it.
    std::int64_t identity() const { return identity_; }
    std::int64_t position() const { return next_; }
    // What was written from `position` on; nothing once the journal no longer reaches back that far.
    std::optional<Written> since(std::int64_t position) const;

private:
    static void record(void* journal, int operation, const char* database, const char* table,
                       std::int64_t rowID);

    const std::int64_t identity_;
    std::int64_t next_ = 0;
    // Message rows written, with the position of each write, the oldest first; at most a bounded few.
    std::deque<std::pair<std::int64_t, std::int64_t>> messageRows_;
    // Rows before this position may have been let go.
    std::int64_t kept_ = 0;
    // The last position at which each other table was written.
    std::map<std::string, std::int64_t, std::less<>> tables_;
};

} // namespace tolvex
