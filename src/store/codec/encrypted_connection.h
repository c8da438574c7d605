// Opens a connection on an encrypted database file through the page codec and sets it up: busy timeout
// of 5 seconds, double quotes for identifiers only, foreign keys on, temporary data in memory, the
// cipher check, the raw key, a first read of the schema (which fails for a wrong key before anything is
// written), write-ahead logging and synchronous NORMAL.
#pragma once

#include "store/records/bytes.h"
#include "store/sql/sql_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tolvex {

struct EncryptedConnection {
    static constexpr std::size_t kKeyLength = 32;
    // Pages kept decrypted in memory per connection: enough for the message rows and search indexes of a
    // large mailbox, so repeated reads skip the disk and the cipher. SQLite grows the cache only as pages
    // are used.
    static constexpr int kPageCacheKibibytes = 64 * 1024;
    // Pages the write-ahead log may hold before they are copied into the database (80 MB of 4 KiB pages):
    // a page changed by many transactions in a row is copied once, which keeps the bytes written by a
    // first sync near three times the database's size. A connection opened here copies them inside the
    // commit that reaches the limit; the store hands that copy to a WALCheckpointer.
    // The commits also cut a log file larger than that back to this size when they start the log again
    // (SQLite's journal size limit).
    static constexpr int kAutoCheckpointPages = 20000;

    // The size of a log file that holds `pages` pages of the connection's database.
    static std::int64_t logBytes(SQLConnection& connection, int pages);

    // Throws std::invalid_argument for a key that is not 32 bytes long (nothing is opened),
    // std::runtime_error naming the write-ahead log when that log is damaged (a frame fails its check while
    // a later commit is intact: nothing is opened or changed), and the error of the step that fails
    // otherwise.
    static std::unique_ptr<SQLConnection> open(const std::string& path, const Bytes& key);
};

} // namespace tolvex
