// A commit that fills the write-ahead log leaves copying it into the database file to the checkpointer's
// own thread, and nothing committed is lost on the way. Writes to the database file itself (which in WAL
// mode only a checkpoint makes) are seen through a file system layer under the page codec.
#include "store/codec/encrypted_connection.h"
#include "store/codec/wal_checkpointer.h"
#include "store/mail_store.h"
#include "store/sql/sql_connection.h"
#include "store/sql/store_damage.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tolvex {
namespace {

// Passes everything to the default file system and notes the threads that write a main database file.
struct WriteWatch {
    // Guards the set, which the test thread reads while another thread may be adding to it.
    std::mutex mutex;
    // Ids of the threads that wrote a main database file since the last clear; writes to the log
    // and other files are not recorded.
    std::set<std::thread::id> mainFileWriters;

    // Setting up a new file writes its header directly.
    void clear() {
        const std::lock_guard lock(mutex);
        mainFileWriters.clear();
    }
    // Returns a copy made under the lock, so the caller can search it while another thread goes on
    // writing.
    std::set<std::thread::id> writers() {
        const std::lock_guard lock(mutex);
        return mainFileWriters;
    }
};

WriteWatch watch;
// The file system that was the default before the watch was installed. It is set once in
// installWriteWatch, and the wrappers below need it set before SQLite calls them.
sqlite3_vfs* base = nullptr;

// SQLite hands out and takes back a sqlite3_file pointer, so `file` has to stay the first member
// for the casts to hold. `real` is a separate allocation that belongs to this struct: watchedOpen
// makes it and watchedClose frees it.
struct WatchedFile {
    sqlite3_file file;
    sqlite3_file* real;
    bool mainFile;
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<WatchedFile*>(file)->real;
}

// Notes the thread before passing the write on, so an id in the set shows that a write was begun,
// not that it has finished.
int watchedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (reinterpret_cast<WatchedFile*>(file)->mainFile) {
        const std::lock_guard lock(watch.mutex);
        watch.mainFileWriters.insert(std::this_thread::get_id());
    }
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}

// Frees only the inner file. The WatchedFile around it lies in memory that the caller of xOpen
// supplied.
int watchedClose(sqlite3_file* file) {
    const int rc = realOf(file)->pMethods->xClose(realOf(file));
    sqlite3_free(realOf(file));
    return rc;
}

const sqlite3_io_methods* watchedMethods(const sqlite3_io_methods* real) {
    // One table serves all the files, because each entry looks up the methods of the real file it
    // is called with. It is static since open files keep pointing to it.
    static sqlite3_io_methods methods = [real] {
        sqlite3_io_methods made{};
        // Version 2 takes in the shared-memory methods that WAL mode needs. It stops short of
        // xFetch and xUnfetch from version 3, which stay null here and so must not be announced.
        made.iVersion = 2;
        made.xClose = watchedClose;
        made.xWrite = watchedWrite;
// Each use makes a captureless lambda, which converts to the plain function pointer SQLite
// expects. The signature must name its first parameter `file`. Methods with no further argument
// are written out by hand below, because an empty argument list would leave a trailing comma in
// the call.
#define FORWARD(name, signature, ...)                                                                        \
    made.name = [] signature { return realOf(file)->pMethods->name(realOf(file), __VA_ARGS__); };
        FORWARD(xRead, (sqlite3_file * file, void* out, int amount, sqlite3_int64 at), out, amount, at)
        FORWARD(xTruncate, (sqlite3_file * file, sqlite3_int64 size), size)
        FORWARD(xSync, (sqlite3_file * file, int flags), flags)
        FORWARD(xFileSize, (sqlite3_file * file, sqlite3_int64 * size), size)
        FORWARD(xLock, (sqlite3_file * file, int level), level)
        FORWARD(xUnlock, (sqlite3_file * file, int level), level)
        FORWARD(xCheckReservedLock, (sqlite3_file * file, int* out), out)
        FORWARD(xFileControl, (sqlite3_file * file, int op, void* arg), op, arg)
        FORWARD(xShmMap, (sqlite3_file * file, int region, int size, int extend, void volatile** out), region,
                size, extend, out)
        FORWARD(xShmLock, (sqlite3_file * file, int offset, int count, int flags), offset, count, flags)
        FORWARD(xShmUnmap, (sqlite3_file * file, int deleteFlag), deleteFlag)
#undef FORWARD
        made.xSectorSize = [](sqlite3_file* file) {
            return realOf(file)->pMethods->xSectorSize(realOf(file));
        };
        made.xDeviceCharacteristics = [](sqlite3_file* file) {
            return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
        };
        made.xShmBarrier = [](sqlite3_file* file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); };
        return made;
    }();
    return &methods;
}

int watchedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* const watched = reinterpret_cast<WatchedFile*>(file);
    // SQLite calls xClose after a failed open only if pMethods is set. Keeping it null until the
    // real file is open keeps watchedClose away from freed memory.
    watched->file.pMethods = nullptr;
    watched->real = static_cast<sqlite3_file*>(sqlite3_malloc(base->szOsFile));
    // SQLite states the kind of file in the open flags, so the log, journals and temporary files
    // get false here.
    watched->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = base->xOpen(base, name, watched->real, flags, outFlags);
    if (rc != SQLITE_OK || watched->real->pMethods == nullptr) {
        // A file system may set its methods even when its open fails, and such a file still has to
        // be closed before its memory goes.
        if (watched->real->pMethods != nullptr)
            watched->real->pMethods->xClose(watched->real);
        sqlite3_free(watched->real);
        return rc;
    }
    watched->file.pMethods = watchedMethods(watched->real->pMethods);
    return SQLITE_OK;
}

// Made the default before the page codec first registers itself over the default.
void installWriteWatch() {
    static std::once_flag once;
    std::call_once(once, [] {
        base = sqlite3_vfs_find(nullptr);
        // Starts as a copy, so members not replaced below keep the default's values. It is static
        // because SQLite keeps the pointer after registration.
        static sqlite3_vfs vfs = *base;
        // Version 2 includes xCurrentTimeInt64 but not the system call methods of version 3.
        vfs.iVersion = 2;
        vfs.zName = "write-watch";
        // Tells callers how much memory to provide for each file; the inner file's size is handled
        // in watchedOpen.
        vfs.szOsFile = sizeof(WatchedFile);
        vfs.xOpen = watchedOpen;
        vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
            return base->xDelete(base, name, syncDir);
        };
        vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return base->xAccess(base, name, flags, out);
        };
        vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
            return base->xFullPathname(base, name, size, out);
        };
        vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
            return base->xRandomness(base, size, out);
        };
        vfs.xSleep = [](sqlite3_vfs*, int microseconds) { return base->xSleep(base, microseconds); };
        vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return base->xCurrentTime(base, now); };
        vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
            return base->xGetLastError(base, size, out);
        };
        vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
            return base->xCurrentTimeInt64(base, now);
        };
        // The second argument makes this the default file system, which a later lookup with a null
        // name then finds.
        ASSERT_EQ(sqlite3_vfs_register(&vfs, 1), SQLITE_OK);
    });
}

// Polls every millisecond for up to 20 seconds. The condition is tested before the clock, so it is
// checked at least once, and false means that time ran out.
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(StoreLogCopy, ACommitPastTheLimitLeavesTheCopyToTheCheckpointerAndLosesNothing) {
    installWriteWatch();
    const test::TemporaryFolder folder;
    const std::string path = (folder.path() / "mail.sqlite").string();
    const Bytes key = MailStore::generateKey();
    constexpr int limit = 20;
    constexpr int rows = 60; // about 24 pages: past the limit, short of a copy inside the commit (30)
    {
        const std::unique_ptr<SQLConnection> connection = EncryptedConnection::open(path, key);
        connection->executeScript("CREATE TABLE t(n INTEGER PRIMARY KEY, text TEXT)");
        // Left to itself, the connection would copy the log inside the commit that reaches the limit.
        connection->executeScript("PRAGMA wal_autocheckpoint = " + std::to_string(limit));
        {
            // Lives in an inner block so that it is destroyed before the connection it was given
            // by reference.
            const WALCheckpointer checkpointer(*connection, path, key, limit,
                                               std::make_shared<StoreDamage>());
            // Creating the table may already have written the main file from this thread, which
            // would fail the thread check below.
            watch.clear();
            // A single transaction makes the 60 rows reach the log as one commit, which goes past
            // the limit of 20 pages in one step.
            connection->executeScript("BEGIN IMMEDIATE");
            for (int n = 0; n < rows; ++n)
                connection->execute("INSERT INTO t(n, text) VALUES (?, ?)", n,
                                    std::string(1000, 'a' + n % 26));
            connection->executeScript("COMMIT");
            ASSERT_TRUE(waitFor([] { return !watch.writers().empty(); }))
                << "the log was never copied into the database file";
            // A copy made inside the commit would have run on this thread and left its id in the
            // set.
            EXPECT_FALSE(watch.writers().contains(std::this_thread::get_id()));
            EXPECT_EQ(connection->fetchOne<std::int64_t>("SELECT count(*) FROM t"), rows);
        }
    }
    // The first connection is closed by now, so this count comes from what is on disk.
    const std::unique_ptr<SQLConnection> reopened = EncryptedConnection::open(path, key);
    EXPECT_EQ(reopened->fetchOne<std::int64_t>("SELECT count(*) FROM t"), rows);
}

} // namespace
} // namespace tolvex
