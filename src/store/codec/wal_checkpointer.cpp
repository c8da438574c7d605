#include "store/codec/wal_checkpointer.h"

#include "store/codec/encrypted_connection.h"
#include "store/sql/sql_connection.h"

#include <sqlite3.h>

namespace tolvex {

namespace {

// A log this many times its limit is copied inside the commit: the background rounds are not keeping up
// (a long stream of commits, or a reader holding on to old frames), and the file must not grow unbounded.
constexpr int kInlineFactor = 4;

} // namespace

WALCheckpointer::WALCheckpointer(SQLConnection& watched, const std::string& path, const Bytes& key,
                                 int logPages)
    : watched_(watched.handle()), logPages_(logPages), connection_(EncryptedConnection::open(path, key)) {
    thread_ = std::thread([this] { run(); });
    sqlite3_wal_hook(watched_, &WALCheckpointer::afterCommit, this);
}

WALCheckpointer::~WALCheckpointer() {
    sqlite3_wal_autocheckpoint(watched_, logPages_);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// Runs on the committing thread, inside its commit, after the log was written and the write lock freed.
int WALCheckpointer::afterCommit(void* checkpointer, sqlite3* database, const char* schema, int logPages) {
    auto* const self = static_cast<WALCheckpointer*>(checkpointer);
    if (logPages >= self->logPages_ * kInlineFactor) {
        sqlite3_wal_checkpoint(database, schema);
    } else if (logPages >= self->logPages_) {
        {
            const std::lock_guard lock(self->mutex_);
            self->wanted_ = true;
        }
        self->wake_.notify_one();
    }
    return SQLITE_OK;
}

void WALCheckpointer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || wanted_; });
        if (stopping_)
            return;
        wanted_ = false;
        lock.unlock();
        // Busy (another connection is checkpointing) or refused (a damaged frame): the log stays, and the
        // next commit past the limit asks again.
        int logFrames = 0;
        int copiedFrames = 0;
        sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                  &copiedFrames);
        lock.lock();
    }
}

} // namespace tolvex
