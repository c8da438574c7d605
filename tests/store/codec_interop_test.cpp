// The codec against real SQLCipher: Debian's sqlcipher 3.4.1 in version 3 parameters, both ways, and the
// file SQLCipher 4 wrote in version 4 parameters.
#include "codec_support.h"

#include "store/codec/page_codec.h"
#include "support/peer_required.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tolvex::codec_test {
namespace {

// Passes database files between the codec and the sqlcipher command-line tool, and reads one
// stored fixture, to show that both sides agree on the page format. In the exchange tests one side
// creates a table, the other checks and extends it, and the first side reads the result. Each
// connection closes before the tool opens the file, and WAL content is checkpointed first. The
// fixture tests only read, so the shared file can be used again.
const std::string kKey = keyHex(7);

std::string sqlcipherQuery(const std::filesystem::path& path, const std::string& sql) {
    return runSqlcipher(path, keyPragma(kKey) + ";\n" + sql);
}

// Inserts ids first to first + count - 1 in one transaction. If a step throws, the transaction
// object rolls back on its way out, so no partial batch remains.
void insertRows(SQLite::Database& db, int first, int count) {
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO t(id, name, payload) VALUES (?, ?, randomblob(?))");
    for (int id = first; id < first + count; ++id) {
        insert.bind(1, id);
        insert.bind(2, "row " + std::to_string(id));
        insert.bind(3, id % 10 == 0 ? 3000 : 40); // every tenth row spills to overflow pages
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

class CodecInterop : public testing::Test {
protected:
    void SetUp() override {
        if (!sqlcipherAvailable())
            TOLVEX_PEER_MISSING("Debian's sqlcipher is not installed");
    }
    TempDir dir;
};

TEST_F(CodecInterop, SqlcipherReadsAndExtendsWhatTheCodecWrites) {
    const auto path = dir / "codec.sqlite";
    {
        auto db = openEncrypted(path, {.keyHex = kKey, .compatibility = 3});
        db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload BLOB)");
        // The index gives integrity_check a second structure to compare with the table's rows on
        // either side.
        db->exec("CREATE INDEX t_name ON t(name)");
        insertRows(*db, 1, 500);
        // Hand over only a checkpointed file: a live WAL is readable only by the engine that wrote it.
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Of 500 rows, 50 hold 3000 bytes and 450 hold 40, so the sum is 150000 + 18000 = 168000.
    EXPECT_EQ(sqlcipherQuery(path, "SELECT count(*), sum(length(payload)) FROM t;\n"
                                   "SELECT name FROM t WHERE id = 250;\n"
                                   "PRAGMA integrity_check;\n"),
              "500|168000\nrow 250\nok\n");

    // What sqlcipher then writes into the same file, the codec reads.
    sqlcipherQuery(path,
                   "INSERT INTO t(id, name, payload) SELECT id + 1000, 'sqlcipher ' || id, randomblob(2000)"
                   " FROM t WHERE id <= 100;\n");
    auto db = openEncrypted(path, {.keyHex = kKey, .compatibility = 3});
    // The tool copied ids 1 to 100 to 1001 to 1100, which makes 600 rows, and row 1042 comes from
    // row 42.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t").getInt(), 600);
    EXPECT_EQ(db->execAndGet("SELECT name FROM t WHERE id = 1042").getString(), "sqlcipher 42");
    EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST_F(CodecInterop, CodecReadsAndExtendsWhatSqlcipherWrites) {
    const auto path = dir / "sqlcipher.sqlite";
    sqlcipherQuery(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload BLOB);\n"
                         "CREATE INDEX t_name ON t(name);\n"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)\n"
                         "  INSERT INTO t SELECT i, 'written by sqlcipher ' || i,"
                         "  randomblob(CASE WHEN i % 10 = 0 THEN 3000 ELSE 40 END) FROM n;\n");
    {
        auto db = openEncrypted(path, {.keyHex = kKey, .compatibility = 3});
        EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t").getInt(), 400);
        EXPECT_EQ(db->execAndGet("SELECT sum(length(payload)) FROM t").getInt(), 40 * 3000 + 360 * 40);
        EXPECT_EQ(db->execAndGet("SELECT name FROM t WHERE id = 399").getString(),
                  "written by sqlcipher 399");
        EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
        // Ids 1000 to 1199 stay clear of the tool's 1 to 400, so the primary key cannot clash and
        // the total becomes 600.
        insertRows(*db, 1000, 200);
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    EXPECT_EQ(sqlcipherQuery(path, "SELECT count(*) FROM t;\nSELECT name FROM t WHERE id = 1100;\n"
                                   "PRAGMA integrity_check;\n"),
              "600\nrow 1100\nok\n");
}

TEST_F(CodecInterop, WrongKeyInSqlcipherFailsOnCodecFile) {
    const auto path = dir / "codec.sqlite";
    {
        // With no WAL there is nothing to checkpoint before the file is handed over.
        auto db = openEncrypted(path, {.keyHex = kKey, .compatibility = 3, .wal = false});
        db->exec("CREATE TABLE t(x)");
    }
    // The key differs but the parameters match, so the key alone accounts for the failure.
    EXPECT_THROW(runSqlcipher(path, keyPragma(keyHex(8)) + ";\nSELECT count(*) FROM t;\n"),
                 std::runtime_error);
}

// The fixture written by SQLCipher 4.0, opened with its raw key and the default parameters.
class CodecSqlcipher4Fixture : public testing::Test {
protected:
    const std::filesystem::path path =
        std::filesystem::path(TOLVEX_SHARED_DIR) / "design" / "fixtures" / "sqlcipher-4.0-testkey.db";
    const std::string key = "a880be464199392c1a8ea25b02f16a1ceac943f61ac5500213bfe3aaf672fd54";
};

TEST_F(CodecSqlcipher4Fixture, EveryRowAndEveryPageVerifies) {
    if (!std::filesystem::exists(path)) {
        TOLVEX_PEER_MISSING("the shared fixture is not on this machine: " + path.string());
    }
    // Compared again after the connection has closed, so a write made during the close would show
    // as well.
    const std::string digestBefore = sha256Hex(path);
    {
        auto db = openEncrypted(path, {.keyHex = key, .wal = false, .flags = SQLite::OPEN_READONLY});
        EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t1").getInt(), 78536);
        // Stepping through the rows checks the stored count independently, since count(*) may be
        // answered from a smaller index.
        SQLite::Statement rows(*db, "SELECT * FROM t1");
        int count = 0;
        std::size_t bytes = 0;
        while (rows.executeStep()) {
            ++count;
            for (int column = 0; column < rows.getColumnCount(); ++column)
                bytes += static_cast<std::size_t>(rows.getColumn(column).getBytes());
        }
        EXPECT_EQ(count, 78536);
        EXPECT_GT(bytes, 0u);
        EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");

        // Every page of the file, free ones included, through the codec's own read.
        sqlite3_file* file = nullptr;
        // Yields the file object that SQLite itself reads through. It belongs to the connection,
        // so it may be used only while db is open.
        ASSERT_EQ(sqlite3_file_control(db->getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
        sqlite3_int64 size = 0;
        ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
        // The size must be exactly 239 whole pages, 978944 bytes, so the loop below ends on a page
        // boundary and reads no short page.
        EXPECT_EQ(size, 239 * 4096);
        std::vector<std::uint8_t> page(4096);
        // Reading through the file methods bypasses SQLite's page cache, so each page goes through
        // the codec again even if the queries had loaded it.
        for (sqlite3_int64 offset = 0; offset < size; offset += 4096)
            EXPECT_EQ(file->pMethods->xRead(file, page.data(), 4096, offset), SQLITE_OK)
                << "page " << offset / 4096 + 1;
    }
    EXPECT_EQ(sha256Hex(path), digestBefore);
}

TEST_F(CodecSqlcipher4Fixture, WrongKeyIsNotADatabase) {
    if (!std::filesystem::exists(path)) {
        TOLVEX_PEER_MISSING("the shared fixture is not on this machine: " + path.string());
    }
    try {
        // Read-only, so that the failing open cannot alter the shared fixture.
        openEncrypted(path, {.keyHex = keyHex(9), .wal = false, .flags = SQLite::OPEN_READONLY});
        FAIL() << "opened with a wrong key";
    } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode(), SQLITE_NOTADB);
    }
}

} // namespace
} // namespace tolvex::codec_test
