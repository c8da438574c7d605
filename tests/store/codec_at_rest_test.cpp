// No plaintext at rest: a marker committed through the codec appears in none of the files it writes.
#include "codec_support.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvex::codec_test {
namespace {

const std::string kMarker = "TOLVEX-AT-REST-MARKER-5c1e";

void writeMarkerRows(SQLite::Database& db) {
    db.exec("CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT)");
    db.exec("CREATE VIRTUAL TABLE note_search USING fts5(text)");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO note(text) SELECT '" +
            kMarker + " ' || i || ' ' || hex(randomblob(40)) FROM n");
    db.exec("INSERT INTO note_search(text) SELECT text FROM note");
}

// Whether any of the database's files holds the marker.
std::string filesWithMarker(const std::filesystem::path& path) {
    std::string found;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path file = path.string() + suffix;
        if (std::filesystem::exists(file) && containsText(file, kMarker))
            found += file.filename().string() + " ";
    }
    return found;
}

TEST(CodecAtRest, MarkerIsInNoFileOfAWALDatabase) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    auto db = openEncrypted(path);
    db->exec("PRAGMA wal_autocheckpoint = 0");
    writeMarkerRows(*db);
    // Sorting, a temporary table and VACUUM would all use temporary files if any reached the disk.
    db->exec("CREATE TEMP TABLE copy AS SELECT text FROM note ORDER BY text DESC");
    ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 100'000u);
    EXPECT_EQ(filesWithMarker(path), "") << "before a checkpoint";

    db->exec("PRAGMA wal_checkpoint(FULL)");
    EXPECT_EQ(filesWithMarker(path), "") << "after a checkpoint";
    db->exec("VACUUM");
    db->exec("UPDATE note SET text = text || ' updated'");
    EXPECT_EQ(filesWithMarker(path), "") << "after VACUUM and an update";
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM note_search WHERE note_search MATCH '\"" + kMarker + "\"'")
                  .getInt(),
              200);

    // The same work on a plain file shows the marker: the check can see it.
    const auto plainPath = dir / "plain.sqlite";
    SQLite::Database plain(plainPath.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    plain.exec("PRAGMA journal_mode = WAL");
    plain.exec("PRAGMA wal_autocheckpoint = 0");
    writeMarkerRows(plain);
    EXPECT_NE(filesWithMarker(plainPath), "");
}

TEST(CodecAtRest, RollbackJournalHoldsOnlyCiphertext) {
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    auto db = openEncrypted(path, {.wal = false});
    db->exec("PRAGMA journal_mode = PERSIST"); // keeps the journal on disk after the commit
    writeMarkerRows(*db);
    db->exec("UPDATE note SET text = 'replaced'"); // every old page goes to the journal first
    ASSERT_GT(std::filesystem::file_size(path.string() + "-journal"), 20'000u);
    EXPECT_EQ(filesWithMarker(path), "");
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM note WHERE text = 'replaced'").getInt(), 200);
}

} // namespace
} // namespace tolvex::codec_test
