// A damaged write-ahead log never reaches the database file, is refused at the next open rather than cut
// short, and a torn last transaction is recovered as SQLite always does.
#include "codec_support.h"

#include "store/codec/encrypted_connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex::codec_test {
namespace {

constexpr std::size_t kFrameSize = 4096 + 24;
constexpr int kRowsPerCommit = 1000;
constexpr int kCommits = 3;

std::size_t frameOffset(std::uint32_t frame) {
    return 32 + (frame - 1) * kFrameSize;
}

std::uint32_t framesIn(const std::filesystem::path& wal) {
    return static_cast<std::uint32_t>((std::filesystem::file_size(wal) - 32) / kFrameSize);
}

Bytes keyBytes(const std::string& hex) {
    Bytes key;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return key;
}

// A database whose base rows are checkpointed, then three commits in the log, each renaming its own
// thousand rows (so each commit has its own pages, in page order commit 1, 2, 3), held open by `writer`.
struct LogWithThreeCommits {
    explicit LogWithThreeCommits(const std::filesystem::path& path)
        : path(path), wal(path.string() + "-wal") {
        writer = openEncrypted(path);
        writer->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, payload BLOB)");
        writer->exec("CREATE TABLE later(x)");
        writer->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kCommits * kRowsPerCommit) +
                     ") INSERT INTO t SELECT i, printf('c0 %06d', i), zeroblob(100) FROM n");
        writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        writer->exec("PRAGMA wal_autocheckpoint = 0");
        for (int commit = 1; commit <= kCommits; ++commit) {
            writer->exec("UPDATE t SET name = printf('c" + std::to_string(commit) +
                         " %06d', id) WHERE id > " + std::to_string((commit - 1) * kRowsPerCommit) +
                         " AND id <= " + std::to_string(commit * kRowsPerCommit));
            commitEnds.push_back(framesIn(wal));
        }
    }

    // The last frame of a commit (its commit frame, the highest page it wrote) or one inside it.
    std::uint32_t lastFrameOf(int commit) const { return commitEnds[commit - 1]; }
    std::uint32_t middleFrameOf(int commit) const {
        const std::uint32_t first = commit == 1 ? 1 : commitEnds[commit - 2] + 1;
        return (first + commitEnds[commit - 1]) / 2;
    }

    // Closes the writer without the checkpoint of the last close: the log stays at rest, as after a crash.
    void closeLeavingTheLog() {
        sqlite3_db_config(writer->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        writer.reset();
    }

    std::filesystem::path path;
    std::filesystem::path wal;
    std::unique_ptr<SQLite::Database> writer;
    std::vector<std::uint32_t> commitEnds; // frames in the log after each commit
};

std::string integrityOf(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA integrity_check");
    std::string text;
    while (check.executeStep())
        text += (text.empty() ? "" : "\n") + check.getColumn(0).getString();
    return text;
}

// How many rows carry each commit's names; every row is read.
std::vector<int> rowsPerCommit(SQLite::Database& db) {
    std::vector<int> counts(kCommits + 1, 0);
    SQLite::Statement rows(db, "SELECT name FROM t");
    while (rows.executeStep())
        ++counts.at(static_cast<std::size_t>(rows.getColumn(0).getString()[1] - '0'));
    return counts;
}

// What the database holds when the commits up to `last` are in it.
std::vector<int> rowsAfterCommit(int last) {
    std::vector<int> counts(kCommits + 1, 0);
    for (int commit = 1; commit <= kCommits; ++commit)
        counts[commit <= last ? commit : 0] += kRowsPerCommit;
    return counts;
}

enum class Damage { flippedPageBit, flippedHeaderBit, cutInside, halfWritten };
enum class Then { restsClosed, checkpoint, closes, commitCheckpoints };

void damage(const std::filesystem::path& wal, std::uint32_t frame, Damage kind) {
    std::vector<std::uint8_t> bytes = readFile(wal);
    const std::size_t start = frameOffset(frame);
    switch (kind) {
    case Damage::flippedPageBit:
        bytes[start + 24 + 1000] ^= 0x10;
        break;
    case Damage::flippedHeaderBit:
        bytes[start + 17] ^= 0x01; // the frame's checksum: the page and its tag are intact
        break;
    case Damage::cutInside:
        bytes.resize(start + 24 + 2000);
        break;
    case Damage::halfWritten:
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start + 24 + 2048),
                  bytes.begin() + static_cast<std::ptrdiff_t>(start + kFrameSize), 0);
        break;
    }
    writeFile(wal, bytes);
}

struct LogCase {
    const char* name;
    int commit;     // whose frame is damaged
    bool lastFrame; // its last frame, else one inside it
    Damage damage;
    Then then;         // what meets the damage before the next open
    int opensAtCommit; // 0: the next open is refused
};

class CodecLogDamage : public testing::TestWithParam<LogCase> {};

TEST_P(CodecLogDamage, NeverReachesTheDatabaseAndIsRefusedOrRecovered) {
    const LogCase& row = GetParam();
    TempDir dir;
    LogWithThreeCommits log(dir / "mail.sqlite");
    const std::uint32_t frame = row.lastFrame ? log.lastFrameOf(row.commit) : log.middleFrameOf(row.commit);
    if (row.then == Then::restsClosed)
        log.closeLeavingTheLog();
    const std::string database = sha256Hex(log.path);
    damage(log.wal, frame, row.damage);
    const std::vector<std::uint8_t> damagedLog = readFile(log.wal);

    switch (row.then) {
    case Then::restsClosed:
        break;
    case Then::checkpoint:
        try {
            log.writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
            ADD_FAILURE() << "the checkpoint copied a damaged frame";
        } catch (const SQLite::Exception& error) {
            EXPECT_EQ(error.getExtendedErrorCode(), SQLITE_IOERR_DATA);
        }
        log.writer.reset();
        break;
    case Then::closes:
        log.writer.reset();
        break;
    case Then::commitCheckpoints:
        // A commit that crosses the checkpoint threshold succeeds; its checkpoint copies nothing.
        log.writer->exec("PRAGMA wal_autocheckpoint = 1");
        log.writer->exec("INSERT INTO later VALUES (1)");
        log.writer.reset();
        break;
    }
    EXPECT_EQ(sha256Hex(log.path), database) << "pages were copied into the database";
    const std::vector<std::uint8_t> keptLog = readFile(log.wal);
    ASSERT_GE(keptLog.size(), damagedLog.size()) << "the log was not kept";
    EXPECT_TRUE(std::equal(damagedLog.begin(), damagedLog.end(), keptLog.begin())) << "the log was not kept";

    const std::string walCopy = log.wal.string() + ".damaged";
    if (row.opensAtCommit == 0) {
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                EncryptedConnection::open(log.path.string(), keyBytes(keyHex(1)));
                ADD_FAILURE() << "opened a damaged log";
            } catch (const std::runtime_error& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find("write-ahead log " + log.wal.string() + " is damaged"),
                          std::string::npos)
                    << message;
                EXPECT_NE(message.find("a copy of the log is at " + walCopy), std::string::npos) << message;
            }
            EXPECT_EQ(sha256Hex(log.path), database) << "attempt " << attempt;
            EXPECT_TRUE(readFile(log.wal) == keptLog) << "attempt " << attempt;
            EXPECT_TRUE(readFile(walCopy) == keptLog) << "attempt " << attempt;
        }
        EXPECT_FALSE(std::filesystem::exists(walCopy + "-2")) << "the same log was copied twice";
        return;
    }
    auto reopened = EncryptedConnection::open(log.path.string(), keyBytes(keyHex(1)));
    reopened.reset();
    EXPECT_FALSE(std::filesystem::exists(walCopy));
    auto db = openEncrypted(log.path);
    EXPECT_EQ(rowsPerCommit(*db), rowsAfterCommit(row.opensAtCommit));
    EXPECT_EQ(integrityOf(*db), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CodecLogDamage,
    testing::Values(
        LogCase{"FlippedBitBeforeACheckpoint", 3, true, Damage::flippedPageBit, Then::checkpoint, 2},
        LogCase{"FlippedBitBeforeTheCheckpointOfTheLastClose", 3, true, Damage::flippedPageBit, Then::closes,
                2},
        LogCase{"FlippedBitInsideACheckpointedCommit", 2, false, Damage::flippedPageBit,
                Then::commitCheckpoints, 0},
        LogCase{"FlippedBitAtRestInAMiddleFrame", 2, false, Damage::flippedPageBit, Then::restsClosed, 0},
        LogCase{"FlippedHeaderBitAtRestInAMiddleFrame", 2, false, Damage::flippedHeaderBit, Then::restsClosed,
                0},
        LogCase{"FlippedBitAtRestInTheFirstFrame", 1, false, Damage::flippedPageBit, Then::restsClosed, 0},
        LogCase{"TornLastTransactionCutInsideAFrame", 3, false, Damage::cutInside, Then::restsClosed, 2},
        LogCase{"TornLastTransactionHalfWrittenLastFrame", 3, true, Damage::halfWritten, Then::restsClosed,
                2}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// One changed byte in any field of the log's own header, or a zeroed first sector, fails the header's
// check; the frames after it still carry valid tags, so the log is damaged, not empty.
struct HeaderCase {
    const char* name;
    std::size_t offset; // of the changed byte; a zeroed first sector when past the header
};

class CodecLogHeaderDamage : public testing::TestWithParam<HeaderCase> {};

TEST_P(CodecLogHeaderDamage, IsRefusedAtOpenAndBothFilesStayAsTheyAre) {
    TempDir dir;
    LogWithThreeCommits log(dir / "mail.sqlite");
    log.closeLeavingTheLog();
    std::vector<std::uint8_t> bytes = readFile(log.wal);
    if (GetParam().offset < 32)
        bytes[GetParam().offset] ^= 0x04;
    else
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
    writeFile(log.wal, bytes);
    const std::string database = sha256Hex(log.path);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            EncryptedConnection::open(log.path.string(), keyBytes(keyHex(1)));
            ADD_FAILURE() << "opened a log whose header is damaged as if it were empty";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("write-ahead log " + log.wal.string() + " is damaged: its header"),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(sha256Hex(log.path), database) << "attempt " << attempt;
        EXPECT_TRUE(readFile(log.wal) == bytes) << "attempt " << attempt;
    }
    // A wrong key never takes it for an empty log either.
    EXPECT_THROW(openEncrypted(log.path, {.keyHex = keyHex(2)}), SQLite::Exception);
    EXPECT_TRUE(readFile(log.wal) == bytes);
    EXPECT_EQ(sha256Hex(log.path), database);
}

INSTANTIATE_TEST_SUITE_P(Fields, CodecLogHeaderDamage,
                         testing::Values(HeaderCase{"Magic", 3}, HeaderCase{"Version", 6},
                                         HeaderCase{"PageSize", 10}, HeaderCase{"CheckpointSequence", 15},
                                         HeaderCase{"FirstSalt", 17}, HeaderCase{"SecondSalt", 22},
                                         HeaderCase{"FirstChecksum", 25}, HeaderCase{"SecondChecksum", 30},
                                         HeaderCase{"ZeroedFirstSector", 32}),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

// A log that only ever held a commit before its header was torn is no damage when no frame verifies: the
// open reads it as empty, as SQLite does.
TEST(CodecLogHeaderDamage, HeaderWithoutAnyIntactFrameReadsAsAnEmptyLog) {
    TempDir dir;
    LogWithThreeCommits log(dir / "mail.sqlite");
    log.closeLeavingTheLog();
    std::vector<std::uint8_t> bytes = readFile(log.wal);
    for (std::uint32_t frame = 1; frame <= framesIn(log.wal); ++frame)
        bytes[frameOffset(frame) + 24 + 100] ^= 0x01;
    bytes[17] ^= 0x04;
    writeFile(log.wal, bytes);
    auto db = openEncrypted(log.path);
    EXPECT_EQ(rowsPerCommit(*db), rowsAfterCommit(0));
}

// Frames of a rolled-back transaction stay in the log past the last commit, with good tags; a later,
// shorter commit breaks their checksum chain. That is the end of the log, never damage.
TEST(CodecLogEnd, FramesOfARolledBackTransactionAreNoDamage) {
    TempDir dir;
    LogWithThreeCommits log(dir / "mail.sqlite");
    log.writer->exec("PRAGMA cache_size = 5"); // the big update spills its pages into the log
    log.writer->exec("BEGIN");
    log.writer->exec("UPDATE t SET name = printf('c9 %06d', id)");
    log.writer->exec("ROLLBACK");
    const std::uint32_t spilled = framesIn(log.wal);
    ASSERT_GT(spilled, log.lastFrameOf(3) + 10) << "nothing spilled";
    log.writer->exec("INSERT INTO later VALUES (1)");
    ASSERT_EQ(framesIn(log.wal), spilled) << "the commit did not overwrite the left frames";
    log.closeLeavingTheLog();

    auto db = openEncrypted(log.path);
    EXPECT_EQ(rowsPerCommit(*db), rowsAfterCommit(3));
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM later").getInt(), 1);
    EXPECT_EQ(integrityOf(*db), "ok");
}

} // namespace
} // namespace tolvex::codec_test
