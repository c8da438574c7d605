#include "store/codec/wal_checkpointer.h"

#include "store/codec/encrypted_connection.h"
#include "store/codec/page_codec.h"
#include "store/sql/sql_connection.h"
#include "store/sql/store_damage.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <optional>

namespace tolvex {

namespace {

// A log this many halves of its limit is copied inside the commit: the background rounds are not keeping
// up (a long stream of commits, or a reader holding on to old frames). With the largest commit the app
// makes on top, the log stays within twice its limit.
constexpr int kCatchUpHalves = 3;

} // namespace

WALCheckpointer::WALCheckpointer(SQLConnection& watched, const std::string& path, const Bytes& key,
                                 int logPages, std::shared_ptr<StoreDamage> damage)
    : watched_(watched.handle()), logPath_(path + "-wal"), logPages_(logPages),
      limitBytes_(EncryptedConnection::logBytes(watched, logPages)), damage_(std::move(damage)),
      connection_(EncryptedConnection::open(path, key)) {
    // The rounds wait for nobody: a busy lock leaves the work to the next one.
    sqlite3_busy_timeout(connection_->handle(), 0);
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(watched_, &WALCheckpointer::afterCommit, this);
}

WALCheckpointer::~WALCheckpointer() {
    sqlite3_wal_autocheckpoint(watched_, logPages_);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Runs on the committing thread, inside its commit, after the log was written and the write lock freed.
int WALCheckpointer::afterCommit(void* checkpointer, sqlite3* database, const char* schema, int logPages) {
    auto* const self = static_cast<WALCheckpointer*>(checkpointer);
    if (self->damage_->found())
        return SQLITE_OK; // nothing more can be copied
    if (logPages >= self->logPages_ / 2 * kCatchUpHalves) {
        self->catchUp(database, schema);
    } else if (logPages >= self->logPages_) {
        {
            const std::lock_guard lock(self->mutex_);
            self->wanted_ = true;
        }
        self->wake_.notify_all();
    }
    return SQLITE_OK;
}

// Copies the whole log on the committing connection, after the running round, and waits (the busy
// timeout) for the readers of older frames, so that the next commit starts the log again.
void WALCheckpointer::catchUp(sqlite3* database, const char* schema) {
    {
        std::unique_lock lock(mutex_);
        holding_ = true;
        wake_.wait(lock, [this] { return !running_; });
    }
    int logFrames = 0;
    int copiedFrames = 0;
    if (sqlite3_wal_checkpoint_v2(database, schema, SQLITE_CHECKPOINT_RESTART, &logFrames, &copiedFrames) !=
        SQLITE_OK)
        reportDamage(database);
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    wake_.notify_all();
}

void WALCheckpointer::reportDamage(sqlite3* database) {
    if (const std::optional<std::string> damage = PageCodec::damagedLog(database))
        damage_->report(*damage);
}

bool WALCheckpointer::logFileExceedsLimit() const {
    struct stat info {};
    return stat(logPath_.c_str(), &info) == 0 && info.st_size > limitBytes_;
}

void WALCheckpointer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (wanted_ && !holding_); });
        if (stopping_)
            return;
        wanted_ = false;
        running_ = true;
        lock.unlock();
        // Busy (another connection is checkpointing) or refused (a damaged frame): the log stays, and the
        // next commit past the limit asks again, unless the damage was reported.
        sqlite3* const handle = connection_->handle();
        int logFrames = 0;
        int copiedFrames = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        if (rc != SQLITE_OK)
            reportDamage(handle);
        else if (logFrames > 0 && copiedFrames == logFrames && logFileExceedsLimit())
            // Everything is copied: cut the file back, should no writer or reader be in the log just now.
            sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        lock.lock();
        running_ = false;
        lock.unlock();
        wake_.notify_all();
        lock.lock();
    }
}

} // namespace tolvex
