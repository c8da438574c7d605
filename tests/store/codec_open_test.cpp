// Opening a database through the codec the way the store does, and the PRAGMAs the codec answers.
#include "codec_support.h"

#include "store/codec/page_codec.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <string>

namespace tolvex::codec_test {
namespace {

std::string pragmaText(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement statement(db, sql);
    if (!statement.executeStep())
        return "<no row>";
    return statement.getColumn(0).getString();
}

// Turns the exception back into its SQLite code, so a refusal can be compared like any other
// value. Rows the statement yields are dropped, and success gives SQLITE_OK.
int errorCodeOf(SQLite::Database& db, const std::string& sql) {
    try {
        db.exec(sql);
    } catch (const SQLite::Exception& error) {
        return error.getErrorCode();
    }
    return SQLITE_OK;
}

// What a file made under one compatibility number must look like. The reserve is the number of
// bytes SQLite leaves free at the end of each page: with 4096 and 80, 4016 bytes remain for
// content.
struct Profile {
    int compatibility;
    int pageSize;
    int reserve;
};

class CodecOpen : public testing::TestWithParam<Profile> {};

TEST_P(CodecOpen, NewFileGetsCodecLayoutAndReopens) {
    const Profile profile = GetParam();
    TempDir dir;
    const auto path = dir / "mail.sqlite";
    {
        auto db = openEncrypted(path, {.compatibility = profile.compatibility});
        EXPECT_EQ(pragmaText(*db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragmaText(*db, "PRAGMA page_size"), std::to_string(profile.pageSize));
        EXPECT_EQ(pragmaText(*db, "PRAGMA cipher_page_size"), std::to_string(profile.pageSize));
        EXPECT_EQ(pragmaText(*db, "PRAGMA cipher_compatibility"), std::to_string(profile.compatibility));
        // A mapped page would reach SQLite without passing through the VFS read call, so the codec
        // has to answer 0 however much is asked for.
        EXPECT_EQ(pragmaText(*db, "PRAGMA mmap_size = 1000000"), "0");
        db->exec("CREATE TABLE message(id INTEGER PRIMARY KEY, subject TEXT, body BLOB)");
        db->exec("CREATE VIRTUAL TABLE message_search USING fts5(subject)");
        SQLite::Statement insert(*db, "INSERT INTO message(subject, body) VALUES (?, randomblob(?))");
        for (int i = 0; i < 300; ++i) {
            insert.bind(1, "subject " + std::to_string(i));
            // Sizes climb by 37 up to 8991 at i = 243 and start over at 28 for i = 244, so rows
            // fall on both sides of either page size.
            insert.bind(2, i * 37 % 9000); // some rows need overflow pages
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
        }
        db->exec("INSERT INTO message_search(subject) SELECT subject FROM message");
        // Moves the log's pages into the main file, whose raw bytes are read once this block has
        // closed the connection.
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Page 1 starts with the salt and keeps no plaintext header.
    const auto bytes = readFile(path);
    // Fatal on failure, because the 15-byte slice below needs a buffer at least that long.
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(profile.pageSize));
    EXPECT_EQ(bytes.size() % profile.pageSize, 0u);
    // A plain SQLite file starts with these 15 characters and a zero byte; the zero is left out of
    // the comparison.
    EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 15), "SQLite format 3");

    auto db = openEncrypted(path, {.compatibility = profile.compatibility});
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM message").getInt(), 300);
    EXPECT_EQ(
        db->execAndGet("SELECT count(*) FROM message_search WHERE message_search MATCH 'subject'").getInt(),
        300);
    EXPECT_EQ(pragmaText(*db, "PRAGMA integrity_check"), "ok");
    // The reserve survives VACUUM (which builds its copy in memory).
    db->exec("VACUUM");
    EXPECT_EQ(pragmaText(*db, "PRAGMA integrity_check"), "ok");
    // A negative value asks for the reserve without changing it; SQLite writes the current number
    // over it.
    int reserve = -1;
    ASSERT_EQ(sqlite3_file_control(db->getHandle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
    EXPECT_EQ(reserve, profile.reserve);
}

// The generator names the runs v4 and v3. Test names must be unique, so a second profile with the
// same compatibility would need a longer name.
INSTANTIATE_TEST_SUITE_P(Profiles, CodecOpen, testing::Values(Profile{4, 4096, 80}, Profile{3, 1024, 48}),
                         [](const auto& info) { return "v" + std::to_string(info.param.compatibility); });

TEST(CodecPragma, CipherVersionAnswersBeforeAnyKey) {
    TempDir dir;
    PageCodec::registerVFS();
    // Registration comes first because SQLite looks the VFS up by name while opening. The 0 is the
    // busy timeout in milliseconds.
    SQLite::Database db((dir / "a.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                        PageCodec::kVFSName);
    SQLite::Statement version(db, "PRAGMA cipher_version");
    ASSERT_TRUE(version.executeStep());
    EXPECT_EQ(version.getColumn(0).getType(), SQLITE_TEXT);
    EXPECT_FALSE(version.getColumn(0).getString().empty());

    // Off the codec the pragma answers nothing: the store's check catches a plain connection.
    SQLite::Database plain((dir / "b.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Statement none(plain, "PRAGMA cipher_version");
    EXPECT_FALSE(none.executeStep());
}

TEST(CodecPragma, KeyFormsAndRefusals) {
    TempDir dir;
    PageCodec::registerVFS();
    SQLite::Database db((dir / "a.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                        PageCodec::kVFSName);
    struct Case {
        std::string sql;
        int code;
    };
    // All of these run on one connection that has no key yet. The valid key accepted after the
    // loop shows that a refused attempt leaves nothing behind that blocks it. The first entry
    // drops two of the 64 digits; the second has the right length but ends in g.
    const Case refused[] = {
        {"PRAGMA key = \"x'" + keyHex(1).substr(2) + "'\"", SQLITE_ERROR},   // 62 digits
        {"PRAGMA key = \"x'" + std::string(63, 'a') + "g'\"", SQLITE_ERROR}, // not hex
        {"PRAGMA key = 'a passphrase'", SQLITE_ERROR},
        {"PRAGMA key", SQLITE_ERROR},
        {"PRAGMA rekey = \"x'" + keyHex(2) + "'\"", SQLITE_ERROR},
        {"PRAGMA hexkey = '" + keyHex(2) + "'", SQLITE_ERROR},
        {"PRAGMA cipher_use_hmac = OFF", SQLITE_ERROR},
        {"PRAGMA cipher_plaintext_header_size = 32", SQLITE_ERROR},
        {"PRAGMA cipher_compatibility = 2", SQLITE_ERROR},
        {"PRAGMA cipher_page_size = 8192", SQLITE_ERROR},
    };
    for (const Case& c : refused)
        EXPECT_EQ(errorCodeOf(db, c.sql), c.code) << c.sql;

    EXPECT_EQ(pragmaText(db, keyPragma(keyHex(1))), "ok");
    EXPECT_EQ(pragmaText(db, "PRAGMA KEY = \"X'" + keyHex(1) + "'\""), "ok"); // the same key again
    // A connection keeps its first key: repeating it is accepted, a different one is an error.
    EXPECT_EQ(errorCodeOf(db, keyPragma(keyHex(2))), SQLITE_ERROR);
    EXPECT_EQ(pragmaText(db, "PRAGMA foreign_keys"), "0"); // other pragmas reach SQLite
}

TEST(CodecPragma, SaltOfNinetySixDigitKeyIsWrittenToTheFile) {
    TempDir dir;
    const auto path = dir / "salted.sqlite";
    const std::string salt = "00112233445566778899aabbccddeeff";
    {
        // 64 digits of key followed by 32 of salt make 96; those 32 digits are the 16 bytes looked
        // for at the start of the file.
        auto db = openEncrypted(path, {.keyHex = keyHex(3) + salt});
        db->exec("CREATE TABLE t(x)");
        db->exec("INSERT INTO t VALUES ('salted')");
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const auto bytes = readFile(path);
    ASSERT_GE(bytes.size(), 16u);
    const std::vector<std::uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16), expected);
    // The salt is in the file, so the 64-digit key opens it too.
    auto db = openEncrypted(path, {.keyHex = keyHex(3)});
    EXPECT_EQ(db->execAndGet("SELECT x FROM t").getString(), "salted");
}

TEST(CodecPragma, KeyAfterTheFirstReadIsRefused) {
    TempDir dir;
    const auto path = dir / "a.sqlite";
    // The connection is a temporary that closes at the end of this statement, so the encrypted
    // file is complete before the keyless open.
    openEncrypted(path)->exec("CREATE TABLE t(x)");
    PageCodec::registerVFS();
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE, 0, PageCodec::kVFSName);
    EXPECT_EQ(errorCodeOf(db, "SELECT * FROM sqlite_master"), SQLITE_NOTADB);
    EXPECT_EQ(errorCodeOf(db, keyPragma(keyHex(1))), SQLITE_ERROR);
}

TEST(CodecConfigure, RefusesConnectionsItCannotServe) {
    TempDir dir;
    SQLite::Database plain((dir / "plain.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // This connection has no codec to configure, while the one below has the codec but no key.
    // Each must throw, so that a caller cannot go on with an unencrypted or unusable store.
    EXPECT_THROW(PageCodec::configureConnection(plain.getHandle()), std::runtime_error);

    PageCodec::registerVFS();
    SQLite::Database keyless((dir / "keyless.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                             0, PageCodec::kVFSName);
    EXPECT_THROW(PageCodec::configureConnection(keyless.getHandle()), std::runtime_error);
    // Nothing is ever written in plaintext through the codec.
    EXPECT_NE(errorCodeOf(keyless, "CREATE TABLE t(x)"), SQLITE_OK);
    // file_size throws for a missing file, so this also needs the open to have created it, still
    // empty.
    EXPECT_EQ(std::filesystem::file_size(dir / "keyless.sqlite"), 0u);
}

// Goes through the steps of openEncrypted by hand in order to leave one out. The error is masked
// to its low byte because SQLite can return an extended code: SQLITE_IOERR_WRITE is 778, and 778 &
// 0xff is 10, which is SQLITE_IOERR.
TEST(CodecConfigure, NewFileWithoutReserveIsNeverWritten) {
    TempDir dir;
    const auto path = dir / "a.sqlite";
    PageCodec::registerVFS();
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, PageCodec::kVFSName);
    db.exec("PRAGMA temp_store = MEMORY");
    db.exec(keyPragma(keyHex(1)));
    // configureConnection skipped: page 1 would have no room for IV and tag.
    EXPECT_EQ(errorCodeOf(db, "CREATE TABLE t(x)") & 0xff, SQLITE_IOERR);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(CodecFiles, NewDatabaseAndItsSideFilesAreTheOwnersAlone) {
    const mode_t previous = umask(022); // the usual mask would leave them readable by everyone
    TempDir dir;
    // Gives the permission bits, or 0 if the file cannot be examined, so a missing file fails the
    // comparison with 0600 as well.
    const auto modeOf = [](const std::filesystem::path& file) {
        struct stat info {};
        return stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    };
    {
        // The modes are checked while the connection is open, because the last clean close of a
        // WAL database removes its -wal and -shm files.
        auto db = openEncrypted(dir / "mail.sqlite");
        db->exec("CREATE TABLE t(x)");
        for (const char* name : {"mail.sqlite", "mail.sqlite-wal", "mail.sqlite-shm"})
            EXPECT_EQ(modeOf(dir / name), 0600u) << name;
    }
    {
        auto db = openEncrypted(dir / "rollback.sqlite", {.wal = false});
        // PERSIST keeps the journal file after a commit; the default DELETE mode would remove it
        // before its mode could be read.
        db->exec("PRAGMA journal_mode = PERSIST");
        db->exec("CREATE TABLE t(x)");
        for (const char* name : {"rollback.sqlite", "rollback.sqlite-journal"})
            EXPECT_EQ(modeOf(dir / name), 0600u) << name;
    }
    // The mask belongs to the whole process, so tests run later would otherwise inherit 022.
    umask(previous);
}

// A store an earlier build left readable by everyone (its log and index too, or only the database).
TEST(CodecFiles, AnOldStoreReadableByOthersIsTheOwnersAloneOnceOpened) {
    const mode_t previous = umask(022);
    const auto modeOf = [](const std::filesystem::path& file) {
        struct stat info {};
        return stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    };
    for (const bool withLog : {false, true}) {
        SCOPED_TRACE(withLog ? "with its log and index" : "the database alone");
        TempDir dir;
        const auto path = dir / "mail.sqlite";
        {
            auto db = openEncrypted(path);
            db->exec("CREATE TABLE t(x)");
            db->exec("INSERT INTO t VALUES (1)");
            // Closing then skips the checkpoint and leaves the log and index on disk; without this
            // setting the last close would delete both.
            if (withLog)
                sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        for (const char* name : {"mail.sqlite", "mail.sqlite-wal", "mail.sqlite-shm"})
            if (std::filesystem::exists(dir / name))
                std::filesystem::permissions(dir / name, std::filesystem::perms(0644));
        // Confirms that the setup produced the case named in the trace before anything is judged
        // by it.
        ASSERT_EQ(std::filesystem::exists(dir / "mail.sqlite-wal"), withLog);
        auto db = openEncrypted(path);
        // The write brings the log and index into being where only the database was left, so all
        // three files exist for the loop below.
        db->exec("INSERT INTO t VALUES (2)");
        for (const char* name : {"mail.sqlite", "mail.sqlite-wal", "mail.sqlite-shm"})
            EXPECT_EQ(modeOf(dir / name), 0600u) << name;
        // Row 1 came from the earlier connection, so the count also shows that tightening the
        // modes lost no data, with or without a leftover log.
        EXPECT_EQ(db->execAndGet("SELECT count(*) FROM t").getInt(), 2);
    }
    umask(previous);
}

// Each row is 10 characters plus 500 random bytes, so 2000 rows need about 1 MB, far more than two
// cached pages. exec runs the three statements in turn and stops at the first that fails.
TEST(CodecTemporaryFiles, RefusedUnlessTempStoreIsMemory) {
    // Enough temporary data to leave a two-page cache: it spills to a file unless temp_store is MEMORY.
    const std::string spill = "CREATE TEMP TABLE scratch(x);"
                              "PRAGMA temp.cache_size = 2;"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                              " INSERT INTO scratch SELECT 'temporary ' || randomblob(500) FROM n;";
    TempDir dir;
    {
        auto db = openEncrypted(dir / "a.sqlite", {.tempStoreMemory = false});
        EXPECT_EQ(errorCodeOf(*db, spill), SQLITE_CANTOPEN);
    }
    // The same script with temp_store left at MEMORY has no file to open, so all 2000 rows must
    // arrive.
    auto db = openEncrypted(dir / "b.sqlite");
    db->exec(spill);
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM scratch").getInt(), 2000);
}

} // namespace
} // namespace tolvex::codec_test
