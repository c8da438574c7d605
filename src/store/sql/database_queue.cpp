/*
 * Finds the folder of the database file, adds it to the error of a full disk, and gives one thread
 * at a time the use of the connection.
 */
#include "store/sql/database_queue.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace tolvex {

DatabaseQueue::DatabaseQueue(std::unique_ptr<SQLConnection> connection) : connection_(std::move(connection)) {
    const char* file = sqlite3_db_filename(connection_->handle(), "main");
    if (file != nullptr && *file != '\0')
        folder_ = std::filesystem::path(file).parent_path().string();
}

void DatabaseQueue::rethrowNamingTheFolder() const {
    try {
        throw;
    } catch (const SQLite::Exception& error) {
        // The low byte of an extended SQLite code is its primary code, so the mask also matches
        // extended forms of SQLITE_FULL. An in-memory database has no file and so no folder to
        // name.
        if ((error.getErrorCode() & 0xff) != SQLITE_FULL || folder_.empty())
            throw;
        throw SQLite::Exception(std::string(error.what()) +
                                    ": there is no room left on the disk for the mail data in " + folder_,
                                error.getErrorCode());
    }
}

DatabaseQueue::Access::Access(DatabaseQueue& queue) : queue_(queue) {
    if (queue_.owner_.load() == std::this_thread::get_id())
        throw std::logic_error("A store operation was started from inside another one");
    queue_.mutex_.lock();
    queue_.owner_.store(std::this_thread::get_id());
}

DatabaseQueue::Access::~Access() {
    // Cleared while the mutex is still held; after the unlock this could wipe the id that the next
    // owner has just stored.
    queue_.owner_.store(std::thread::id());
    queue_.mutex_.unlock();
}

} // namespace tolvex
