// Two processes writing one encrypted WAL database lose nothing.
#include "codec_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tolvex::codec_test {
namespace {

// Forks two children that each commit rows into one table through their own connection, while the
// parent creates the table beforehand and checks it afterwards. A child reports only through its
// exit status, and the parent waits for both before it opens the database again. The totals and
// the integrity check must then match what was sent.
constexpr int kInsertsPerProcess = 2000;

// One write transaction per row, as the store writes: BEGIN IMMEDIATE under a 5 s busy timeout.
[[noreturn]] void insertRows(const std::filesystem::path& path, int writer) {
    try {
        auto db = openEncrypted(path);
        db->exec("PRAGMA synchronous = NORMAL");
        SQLite::Statement insert(*db, "INSERT INTO t(writer, n, text) VALUES (?, ?, ?)");
        for (int n = 0; n < kInsertsPerProcess; ++n) {
            db->exec("BEGIN IMMEDIATE TRANSACTION");
            insert.bind(1, writer);
            insert.bind(2, n);
            insert.bind(3, "row " + std::to_string(n) + " of writer " + std::to_string(writer));
            insert.exec();
            // A stepped statement has to be reset before it accepts new bindings on the next pass.
            insert.reset();
            db->exec("COMMIT TRANSACTION");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "writer %d: %s\n", writer, error.what());
        _exit(1);
    }
    // Leaving by _exit skips the destructors and exit handlers that the child inherited from the
    // test process.
    _exit(0);
}

TEST(CodecConcurrency, TwoProcessesWritingOneWALDatabaseLoseNothing) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    // The temporary connection closes at the end of this statement, because an open SQLite
    // connection must not be carried across fork.
    openEncrypted(path)->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, writer INTEGER, n INTEGER, text TEXT)");

    pid_t writers[2];
    for (int writer = 0; writer < 2; ++writer) {
        writers[writer] = fork();
        ASSERT_GE(writers[writer], 0);
        if (writers[writer] == 0)
            insertRows(path, writer);
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto db = openEncrypted(path);
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t").getInt(), 2 * kInsertsPerProcess);
    // A row stored twice could hide a lost one in the plain count, so distinct pairs are counted
    // too.
    EXPECT_EQ(db->execAndGet("SELECT count(DISTINCT writer || '/' || n) FROM t").getInt(),
              2 * kInsertsPerProcess);
    EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
}

} // namespace
} // namespace tolvex::codec_test
