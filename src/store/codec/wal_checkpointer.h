// Copies the write-ahead log of an encrypted database into its main file on a thread of its own, over a
// second connection to the file, in place of the automatic checkpoint that the commit filling the log
// would run inside itself: that copy of up to tens of megabytes would hold the committing caller, and
// every store operation queued behind it, for as long as the disk takes. The checkpoints are passive:
// they wait for no reader or writer and copy only frames that no reader still needs; a later round copies
// the rest. Should the log still grow to several times its limit, the commit checkpoints inline again.
//
// Created once the watched connection is open and set up, destroyed before it closes; both with the
// watched connection in exclusive use (the store's queue). Destruction gives the watched connection back
// its own automatic checkpoint, then stops and joins the thread (a running checkpoint finishes first).
#pragma once

#include "store/records/bytes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tolvex {

class SQLConnection;

class WALCheckpointer {
public:
    // Checkpoints once a commit leaves `logPages` or more pages in the log. Opens the second connection
    // with `key` and throws what EncryptedConnection::open throws; `watched` is then left as it was.
    WALCheckpointer(SQLConnection& watched, const std::string& path, const Bytes& key, int logPages);
    ~WALCheckpointer();
    WALCheckpointer(const WALCheckpointer&) = delete;
    WALCheckpointer& operator=(const WALCheckpointer&) = delete;

private:
    static int afterCommit(void* checkpointer, sqlite3* database, const char* schema, int logPages);
    void run();

    sqlite3* watched_;
    const int logPages_;
    std::unique_ptr<SQLConnection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tolvex
