/*
 * Numbers the row writes of one SQLite connection and answers which rows and tables were written
 * from a given number on. The update hook calls record for each reported row, which takes the next
 * position and files it under message rows or under its table. A reader notes the position before
 * reading and later passes it to since, which includes that position because the next write takes
 * it.
 */
#include "store/write_journal.h"

#include <sqlite3.h>

#include <atomic>
#include <string_view>

namespace tolvex {

namespace {

// A catch-up or a folder's first sync writes more than this: its readers start over.
constexpr std::size_t keptMessageRows = 4096;

std::int64_t nextIdentity() {
    static std::atomic<std::int64_t> last{0};
    return ++last;
}

} // namespace

WriteJournal::WriteJournal(sqlite3* connection) : identity_(nextIdentity()) {
    sqlite3_update_hook(
        connection,
        [](void* journal, int operation, const char* database, const char* table, sqlite3_int64 rowID) {
            record(journal, operation, database, table, rowID);
        },
        this);
}

void WriteJournal::record(void* journal, int, const char* database, const char* table, std::int64_t rowID) {
    auto& self = *static_cast<WriteJournal*>(journal);
    const std::int64_t position = self.next_++;
    if (std::string_view(database) != "main") {
        return;
    }
    if (std::string_view(table) != "message") {
        // Other tables keep only their latest position, which is enough to tell whether one was
        // written since.
        const auto entry = self.tables_.find(std::string_view(table));
        if (entry == self.tables_.end()) {
            self.tables_.emplace(table, position);
        } else {
            entry->second = position;
        }
        return;
    }
    self.messageRows_.emplace_back(position, rowID);
    if (self.messageRows_.size() > keptMessageRows) {
        // Past 4096 rows the oldest goes: if that was position 0, kept_ becomes 1, so since(0) has
        // no answer while since(1) still has.
        self.kept_ = self.messageRows_.front().first + 1;
        self.messageRows_.pop_front();
    }
}

std::optional<WriteJournal::Written> WriteJournal::since(std::int64_t position) const {
    if (position < kept_ || position > next_) {
        return std::nullopt;
    }
    Written written;
    for (auto row = messageRows_.rbegin(); row != messageRows_.rend() && row->first >= position; ++row) {
        written.messageRows.insert(row->second);
    }
    for (const auto& [table, last] : tables_) {
        if (last >= position) {
            written.tables.insert(table);
        }
    }
    return written;
}

} // namespace tolvex
