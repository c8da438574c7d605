// Copies the write-ahead log of an encrypted database into its main file on a thread of its own, over a
// second connection to the file, in place of the automatic checkpoint that the commit filling the log
// would run inside itself: that copy of up to tens of megabytes would hold the committing caller, and
// every store operation queued behind it, for as long as the disk takes. The background checkpoints are
// passive: they wait for no reader or writer and copy only frames that no reader still needs; a later
// round copies the rest, and a round that copied everything of a log grown past its limit cuts the log
// file back when no one uses it. Should the log still reach one and a half times its limit (a stream of
// commits the rounds never catch up with), the commit that finds it so copies the rest inline and waits
// for the readers, so that the next commit starts the log again from its beginning.
//
// A checkpoint that meets a damaged frame copies nothing; its damage is reported to the StoreDamage
// given, once, and no checkpoint runs after it.
//
// Created once the watched connection is open and set up, destroyed before it closes; both with the
// watched connection in exclusive use (the store's queue). Destruction gives the watched connection back
// its own automatic checkpoint, then stops and joins the thread (a running checkpoint finishes first).
#pragma once

#include "store/records/bytes.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tolvex {

class SQLConnection;
class StoreDamage;

class WALCheckpointer {
public:
    // Checkpoints once a commit leaves `logPages` or more pages in the log. Opens the second connection
    // with `key` and throws what EncryptedConnection::open throws; `watched` is then left as it was.
    WALCheckpointer(SQLConnection& watched, const std::string& path, const Bytes& key, int logPages,
                    std::shared_ptr<StoreDamage> damage);
    ~WALCheckpointer();
    WALCheckpointer(const WALCheckpointer&) = delete;
    WALCheckpointer& operator=(const WALCheckpointer&) = delete;

private:
    static int afterCommit(void* checkpointer, sqlite3* database, const char* schema, int logPages);
    void catchUp(sqlite3* database, const char* schema);
    void run();
    // After a checkpoint on `database` that did not end with SQLITE_OK: reports the damage it met.
    void reportDamage(sqlite3* database);
    bool logFileExceedsLimit() const;

    sqlite3* watched_;
    const std::string logPath_;
    const int logPages_;
    const std::int64_t limitBytes_; // the size of a log file of `logPages_` pages
    const std::shared_ptr<StoreDamage> damage_;
    std::unique_ptr<SQLConnection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    bool running_ = false; // a background round is copying
    bool holding_ = false; // a commit copies inline: no round starts
    std::thread thread_;
};

} // namespace tolvex
