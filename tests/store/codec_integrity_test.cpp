// A wrong key never damages a file, and a damaged page never reads as data.
#include "codec_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

namespace tolvex::codec_test {
namespace {

// Builds small encrypted databases, then opens them with another key or after flipping bytes on
// disk, and compares both the SQLite error and the files left behind. createRows fills the table,
// readEverything turns a full read into one result code, and openError wraps opening and reading
// so that a failure in either gives a code. Digests or whole-file copies taken before the failing
// step show whether it wrote anything. Most tests end by opening the intact or restored data with
// the right key, which shows that the failure came from the key or the damage.
const std::string kRightKey = keyHex(11);
const std::string kWrongKey = keyHex(12);

// Every seventh row holds 5000 bytes, more than a 4096-byte page, so the table has overflow pages
// as well as b-tree pages. With a count of 50 that is seven rows, 7 to 49.
void createRows(SQLite::Database& db, int count) {
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload BLOB)");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
        ") INSERT INTO t SELECT i, 'row ' || i, zeroblob(CASE WHEN i % 7 = 0 THEN 5000 ELSE 100 END) FROM n");
}

// Reads every row and every b-tree page; returns the SQLite error, SQLITE_OK when all is well.
int readEverything(SQLite::Database& db) {
    try {
        SQLite::Statement rows(db, "SELECT id, name, payload FROM t");
        while (rows.executeStep())
            rows.getColumn(2).getBlob(); // overflow pages too
        // The check also visits pages that the SELECT does not need, and gives a single row "ok"
        // or one row for each problem found.
        SQLite::Statement integrity(db, "PRAGMA integrity_check");
        std::string check;
        while (integrity.executeStep())
            check += (check.empty() ? "" : "\n") + integrity.getColumn(0).getString();
        if (check != "ok")
            return SQLITE_CORRUPT;
    } catch (const SQLite::Exception& error) {
        // The extended code keeps SQLITE_IOERR_DATA apart from other I/O errors; callers that want
        // only the primary code mask it with 0xff.
        return error.getExtendedErrorCode();
    }
    return SQLITE_OK;
}

// The connection is local, so it is closed again before the caller compares or rewrites the files.
int openError(const std::filesystem::path& path, const std::string& key, bool wal = true) {
    try {
        auto db = openEncrypted(path, {.keyHex = key, .wal = wal});
        return readEverything(*db);
    } catch (const SQLite::Exception& error) {
        return error.getExtendedErrorCode();
    }
}

// Keyed by file name, so comparing two maps also reveals a file that was added or removed, not
// just changed content.
std::map<std::string, std::string> digestsOf(const std::filesystem::path& dir) {
    std::map<std::string, std::string> digests;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        digests[entry.path().filename().string()] = sha256Hex(entry.path());
    return digests;
}

TEST(CodecWrongKey, FailsAtFirstReadAndLeavesTheFileExact) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    createRows(*openEncrypted(path, {.keyHex = kRightKey}), 50);
    const auto before = digestsOf(dir.path());
    ASSERT_EQ(before.size(), 1u); // the WAL went away with the last connection

    try {
        openEncrypted(path, {.keyHex = kWrongKey});
        FAIL() << "opened with the wrong key";
    } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode(), SQLITE_NOTADB);
        EXPECT_STREQ(error.what(), "file is not a database");
    }
    // Equality here also means that the failed open left no -wal or -shm file behind.
    EXPECT_EQ(digestsOf(dir.path()), before);
    EXPECT_EQ(openError(path, kRightKey), SQLITE_OK);
}

TEST(CodecWrongKey, UncheckpointedWALIsNeitherRecoveredEmptyNorLost) {
    TempDir live;
    TempDir crashed;
    {
        auto db = openEncrypted(live / "mail.sqlite", {.keyHex = kRightKey});
        // Without automatic checkpoints the rows stay in the WAL, which gives the copy something
        // to lose.
        db->exec("PRAGMA wal_autocheckpoint = 0");
        createRows(*db, 300);
        // A copy without the -shm is what a crash leaves: the next opener must recover the WAL.
        std::filesystem::copy_file(live / "mail.sqlite", crashed / "mail.sqlite");
        // Copied while the connection is still open, since a normal last close would checkpoint
        // the WAL and delete it.
        std::filesystem::copy_file(live / "mail.sqlite-wal", crashed / "mail.sqlite-wal");
    }
    const auto path = crashed / "mail.sqlite";
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);
    const std::string databaseBefore = sha256Hex(path);
    const std::string walBefore = sha256Hex(path.string() + "-wal");

    // The low byte is the primary code, so an extended form of SQLITE_NOTADB would pass as well.
    EXPECT_EQ(openError(path, kWrongKey) & 0xff, SQLITE_NOTADB);
    EXPECT_EQ(sha256Hex(path), databaseBefore);
    EXPECT_EQ(sha256Hex(path.string() + "-wal"), walBefore);

    auto db = openEncrypted(path, {.keyHex = kRightKey});
    // The 300 rows can only be complete if the WAL survived the failed open and was recovered by
    // this one.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t").getInt(), 300);
    EXPECT_EQ(readEverything(*db), SQLITE_OK);
}

TEST(CodecWrongKey, HotJournalIsNeitherPlayedNorDeletedUntilTheKeyFits) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    {
        auto db = openEncrypted(path, {.keyHex = kRightKey, .wal = false});
        createRows(*db, 400);
    }
    const std::string original = sha256Hex(path);
    // A writer that dies inside a transaction, after its small cache spilled pages into the file.
    const pid_t child = fork();
    if (child == 0) {
        try {
            auto db = openEncrypted(path, {.keyHex = kRightKey, .wal = false});
            // With room for about five pages, the update must write changed pages to the database
            // before any commit, and their old content must reach the journal before that.
            db->exec("PRAGMA cache_size = 5");
            db->exec("BEGIN");
            db->exec("UPDATE t SET name = 'changed', payload = zeroblob(200)");
            _exit(0); // with the transaction open: the journal stays hot
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-journal"));
    // Without spilled pages the file would still equal the original, and the rollback checked
    // below would prove nothing.
    ASSERT_NE(sha256Hex(path), original) << "the writer spilled nothing";
    const auto before = digestsOf(dir.path());

    EXPECT_EQ(openError(path, kWrongKey, false) & 0xff, SQLITE_NOTADB);
    // The map covers the journal too, so the wrong key may neither delete it nor play it back into
    // the database.
    EXPECT_EQ(digestsOf(dir.path()), before);

    auto db = openEncrypted(path, {.keyHex = kRightKey, .wal = false});
    // The child had renamed the rows to 'changed'; finding all 400 old names shows that the right
    // key rolled the journal back.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t WHERE name = 'row ' || id").getInt(), 400);
    EXPECT_EQ(readEverything(*db), SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
}

// Damages one page at a time in one of four ways, and expects each open to fail with a code that
// depends only on whether it was page 1.
TEST(CodecDamage, AnyChangedByteInAnyPageFailsTheRead) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    {
        auto db = openEncrypted(path, {.keyHex = kRightKey});
        createRows(*db, 60);
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_EQ(db->execAndGet("PRAGMA freelist_count").getInt(), 0); // every page is read below
    }
    const std::vector<std::uint8_t> original = readFile(path);
    const std::size_t pages = original.size() / 4096;
    ASSERT_GE(pages, 10u);
    struct Damage {
        const char* name;
        std::size_t offset; // within the page
        bool zeroPage;
    };
    // Offsets 4019 and 4076 lie in the last 80 bytes of the page, where the IV and the tag are
    // kept, while 2000 lies in the encrypted content before them.
    const Damage damages[] = {{"ciphertext", 2000, false},
                              {"IV", 4096 - 80 + 3, false},
                              {"tag", 4096 - 20, false},
                              {"zeroed", 0, true}};
    for (std::size_t page = 0; page < pages; ++page) {
        for (const Damage& damage : damages) {
            // Starting from the original each time keeps damage from adding up, so a failure
            // belongs to this page and this kind alone.
            std::vector<std::uint8_t> bytes = original;
            std::uint8_t* start = bytes.data() + page * 4096;
            if (damage.zeroPage)
                std::fill(start, start + 4096, 0);
            else
                start[damage.offset] ^= 0x01;
            writeFile(path, bytes);
            const int rc = openError(path, kRightKey, false);
            // Page 1 is read first, and its failure looks the same as a wrong key. Later pages are
            // reached once the key has been accepted, so they report a data error instead.
            if (page == 0)
                EXPECT_EQ(rc, SQLITE_NOTADB) << damage.name << " of page 1";
            else
                EXPECT_EQ(rc, SQLITE_IOERR_DATA) << damage.name << " of page " << page + 1;
        }
    }
    writeFile(path, original);
    EXPECT_EQ(openError(path, kRightKey), SQLITE_OK);
}

TEST(CodecDamage, ChangedByteInAWALFrameFailsTheRead) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    // The writer stays open through the loop, so the WAL index remains in use and the log is not
    // recovered or checkpointed away between passes.
    auto writer = openEncrypted(path, {.keyHex = kRightKey});
    createRows(*writer, 60);
    writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    writer->exec("PRAGMA wal_autocheckpoint = 0");
    writer->exec("UPDATE t SET name = 'updated ' || id"); // one transaction: each page once in the WAL
    const auto wal = path.string() + "-wal";
    const std::vector<std::uint8_t> original = readFile(wal);
    // Each frame is a 24-byte header followed by one page image, and the frames start after the
    // log's 32-byte header.
    const std::size_t frameSize = 4096 + 24;
    const std::size_t frames = (original.size() - 32) / frameSize;
    ASSERT_GE(frames, 3u);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::vector<std::uint8_t> bytes = original;
        // Changes byte 1000 of the page image, past both headers: offset 1056 for the first frame
        // and 5176 for the second.
        bytes[32 + frame * frameSize + 24 + 1000] ^= 0x80;
        writeFile(wal, bytes);
        // A new connection reads the WAL through the index the writer keeps in the -shm.
        const int rc = openError(path, kRightKey);
        // A freed page is only reached by integrity_check, which reports the failed read as text.
        EXPECT_TRUE(rc == SQLITE_IOERR_DATA || rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
            << "frame " << frame + 1 << ": " << rc;
    }
    writeFile(wal, original);
    EXPECT_EQ(openError(path, kRightKey), SQLITE_OK);
}

TEST(CodecDamage, ChangedWALFrameStopsTheCheckpointAndLeavesTheDatabaseAsItWas) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    auto writer = openEncrypted(path, {.keyHex = kRightKey});
    createRows(*writer, 60);
    writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    writer->exec("PRAGMA wal_autocheckpoint = 0");
    writer->exec("UPDATE t SET name = 'updated ' || id");
    const auto wal = path.string() + "-wal";
    // Taken after the truncating checkpoint and the update, so the new names exist only in the WAL
    // and any copied page would change this file.
    const std::vector<std::uint8_t> database = readFile(path);
    std::vector<std::uint8_t> bytes = readFile(wal);
    bytes[32 + 24 + 1000] ^= 0x80; // the first frame's ciphertext
    writeFile(wal, bytes);

    int rc = SQLITE_OK;
    try {
        writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& error) {
        rc = error.getErrorCode();
    }
    EXPECT_EQ(rc, SQLITE_IOERR);
    EXPECT_EQ(readFile(path), database);
}

// Compares the raw bytes of the log's page images with the database after the checkpoint, so an
// image encrypted afresh on the way would fail even if it decrypted to the same data.
TEST(CodecCheckpoint, CopiesEachWALImageAsItIsAndTheFileStaysValid) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    auto writer = openEncrypted(path, {.keyHex = kRightKey});
    writer->exec("PRAGMA wal_autocheckpoint = 0");
    createRows(*writer, 200);
    writer->exec("UPDATE t SET name = 'updated ' || id WHERE id % 3 = 0");
    const std::vector<std::uint8_t> wal = readFile(path.string() + "-wal");
    const std::size_t frameSize = 4096 + 24;
    std::map<std::uint32_t, std::vector<std::uint8_t>> latest; // page number -> its last image
    // The bound ignores an incomplete frame at the end. A page that was written more than once
    // keeps the image of its last frame, the one a checkpoint copies.
    for (std::size_t frame = 32; frame + frameSize <= wal.size(); frame += frameSize) {
        const std::uint8_t* header = wal.data() + frame;
        // The page number is the first four header bytes, high byte first: 00 00 01 02 gives 258.
        const std::uint32_t pgno = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                   (std::uint32_t{header[2]} << 8) | header[3];
        latest[pgno].assign(header + 24, header + frameSize);
    }
    ASSERT_GE(latest.size(), 10u);

    writer->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::vector<std::uint8_t> database = readFile(path);
    for (const auto& [pgno, image] : latest) {
        // Pages count from 1, so page 3 fills bytes 8192 to 12287 and needs a file of at least
        // 12288 bytes.
        ASSERT_LE(pgno * 4096u, database.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), database.begin() + (pgno - 1) * 4096))
            << "page " << pgno;
    }
    writer.reset();
    EXPECT_EQ(openError(path, kRightKey), SQLITE_OK);
}

} // namespace
} // namespace tolvex::codec_test
