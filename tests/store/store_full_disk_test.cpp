// A write that finds no room fails as before, with nothing of it kept, and its text names the folder
// of the mail data. The database's own page limit stands in for a full disk: SQLite reports both alike.
#include "store/codec/encrypted_connection.h"
#include "store/sql/database_queue.h"
#include "store_test_support.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace tolvex {
namespace {

TEST(StoreFullDisk, TheErrorNamesTheDataFolderAndNothingOfTheWriteStays) {
    const test::TemporaryFolder folder;
    const std::string path = (folder.path() / "mail.sqlite").string();
    DatabaseQueue queue(EncryptedConnection::open(path, test::testKey()));
    queue.withConnection([](SQLConnection& db) {
        db.executeScript("CREATE TABLE t(payload BLOB); INSERT INTO t VALUES (zeroblob(100))");
        const std::int64_t pages = db.fetchOne<std::int64_t>("PRAGMA page_count").value_or(0);
        db.executeScript("PRAGMA max_page_count = " + std::to_string(pages + 3));
    });
    try {
        queue.write([](SQLConnection& db) {
            for (int row = 0; row < 20; ++row)
                db.executeScript("INSERT INTO t VALUES (zeroblob(3000))");
        });
        ADD_FAILURE() << "the write found room";
    } catch (const SQLite::Exception& error) {
        EXPECT_EQ(error.getErrorCode() & 0xff, SQLITE_FULL);
        const std::string text = error.what();
        EXPECT_NE(text.find("database or disk is full"), std::string::npos) << text;
        EXPECT_NE(text.find(folder.path().string()), std::string::npos) << text;
    }
    EXPECT_EQ(
        queue.read([](SQLConnection& db) { return db.fetchOne<std::int64_t>("SELECT count(*) FROM t"); }), 1);
}

} // namespace
} // namespace tolvex
