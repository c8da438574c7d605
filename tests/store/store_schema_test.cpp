/*
 * Checks the mail database at the SQL level: the schema its migrations build, the stored form of
 * values, the rewriting of older rows, and the full-text indexes. Tests on a database file use
 * store() for the program's view and raw() for direct SQL on the same file. Where a test calls
 * store() first, that call runs the migrations, so raw() finds the tables. Tests of older data
 * work the other way round: migrateTo stops at an early migration, plain SQL adds rows, and the
 * later store() runs the remaining migrations over them. Value tests need no file and use a
 * connection in memory.
 */
#include "store_test_support.h"

#include "store/mail_schema.h"
#include "store/sql/database_migrator.h"
#include "store/sql/row_decoding_error.h"
#include "store/sql/stored_value.h"
#include "store/text/mail_classifier.h"
#include "support/peer_required.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <fstream>

namespace tolvex::test {
namespace {

const std::filesystem::path kGolden =
    std::filesystem::path(TOLVEX_SOURCE_DIR) / "tests/store/golden/schema.sql";

// Sorting by type and name makes the text independent of creation order, so two databases can be
// compared as strings. SQLite keeps the text of each CREATE statement, so even a change of spacing
// in a migration shows up here.
std::string schemaText(DatabaseQueue& queue) {
    return queue.read([](SQLConnection& db) {
        std::string text;
        SQLStatement rows =
            db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
        while (rows.step()) {
            const SQLRow row = rows.row();
            // SQLite stores NULL as the sql of indexes it creates itself for UNIQUE and PRIMARY
            // KEY constraints, hence the optional read.
            text += "-- " + row.get<std::string>("type") + " " + row.get<std::string>("name") + " on " +
                    row.get<std::string>("tbl_name") + "\n" +
                    row.get<std::optional<std::string>>("sql").value_or("(automatic)") + ";\n\n";
        }
        return text;
    });
}

// Ordering by rowid lists the names as they were recorded, so comparing with migrationNames checks
// the order of the migrations as well as the set.
std::vector<std::string> recordedMigrations(DatabaseQueue& queue) {
    return queue.read([](SQLConnection& db) {
        return db.fetchAll<std::string>("SELECT identifier FROM schema_migration ORDER BY rowid");
    });
}

std::vector<std::string> migrationNames(size_t count) {
    std::vector<std::string> names;
    for (const DatabaseMigration& migration : MailSchema::migrations())
        names.push_back(migration.name);
    // A count above the number of migrations would pad the list with empty names instead of
    // failing here, and the comparison in the caller would then fail.
    names.resize(count);
    return names;
}

// Runs the first `count` migrations only, as an older program would have left the file.
void migrateTo(const std::string& path, size_t count) {
    // The migrator knows only the shortened list and records only those names. After
    // migrateTo(path, 8), the next store() therefore starts with the ninth migration. The queue is
    // destroyed on return, so the caller opens the file afresh.
    std::vector<DatabaseMigration> migrations = MailSchema::migrations();
    migrations.resize(count);
    DatabaseQueue queue(EncryptedConnection::open(path, testKey()));
    DatabaseMigrator(migrations).migrate(queue);
}

class StoreSchema : public StoreTest {};

TEST_F(StoreSchema, FirstOpenBuildsTheGoldenSchemaAndRecordsAllTwentyFiveMigrations) {
    store();
    const std::string actual = schemaText(raw());
    // With the variable set, the golden file is replaced first and the comparison below then reads
    // the new text, so the run that updates it also passes.
    if (std::getenv("TOLVEX_UPDATE_GOLDEN")) {
        // A CI run must fail here, because rewriting the file would let it accept whatever schema
        // it had just built.
        if (peersRequired()) {
            ADD_FAILURE() << "TOLVEX_UPDATE_GOLDEN rewrites the golden schema; it is refused when CI=true";
        } else {
            // The stream is a temporary, destroyed at the end of this statement. That flushes and
            // closes the file before it is read below.
            std::ofstream(kGolden) << actual;
        }
    }
    EXPECT_EQ(actual, fileContents(kGolden)) << "actual schema:\n" << actual;
    // The expected list is cut at 25, but the recorded one is not, so adding a migration makes
    // this fail until the counts in these tests are raised.
    EXPECT_EQ(recordedMigrations(raw()), migrationNames(25));
    EXPECT_EQ(migrationNames(25).back(), "full-text-merges");
}

TEST_F(StoreSchema, SecondOpenAppliesNothingAndChangesNothing) {
    store();
    const std::string before = schemaText(raw());
    closeAll();

    std::vector<DatabaseMigration> watched = MailSchema::migrations();
    // The names stay and only the bodies are replaced, so the counter shows whether the migrator
    // runs a migration that is already recorded.
    int ran = 0;
    for (DatabaseMigration& migration : watched)
        migration.body = [&ran](SQLConnection&) { ++ran; };
    DatabaseQueue queue(EncryptedConnection::open(databasePath(), testKey()));
    // SQLite counts the rows changed since the connection was opened. An equal count before and
    // after also rules out writes by the migrator itself, such as recording a name twice, which
    // the body counter would miss.
    const auto changesBefore =
        queue.withConnection([](SQLConnection& db) { return sqlite3_total_changes(db.handle()); });
    DatabaseMigrator(watched).migrate(queue);
    const auto changesAfter =
        queue.withConnection([](SQLConnection& db) { return sqlite3_total_changes(db.handle()); });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(changesAfter, changesBefore);
    EXPECT_EQ(schemaText(queue), before);
    EXPECT_EQ(recordedMigrations(queue), migrationNames(25));
}

TEST_F(StoreSchema, UnknownRecordedMigrationFromANewerProgramIsIgnored) {
    store();
    raw().write(
        [](SQLConnection& db) { db.execute("INSERT INTO schema_migration VALUES ('v23-from-the-future')"); });
    closeAll();
    EXPECT_NO_THROW(store());
    // The 25 known migrations plus the unknown one: the store opens despite the strange name and
    // leaves its row in place.
    EXPECT_EQ(recordedMigrations(raw()).size(), 26u);
}

TEST_F(StoreSchema, FailingMigrationKeepsEarlierOnesAndRunsAgainAtNextOpen) {
    // The numbers count from 1, so migration 7 is at index 6, and its failure must leave exactly
    // the first six names recorded.
    for (const size_t failing : {size_t(1), size_t(7), size_t(9), size_t(17), size_t(20), size_t(21),
                                 size_t(22), size_t(23), size_t(24), size_t(25)}) {
        SCOPED_TRACE("failing migration " + std::to_string(failing));
        // Each round needs its own folder, because a file from the round before would already have
        // all migrations recorded and nothing would fail.
        const TemporaryFolder folder;
        const std::string path = (folder.path() / "mail.sqlite").string();
        {
            std::vector<DatabaseMigration> migrations = MailSchema::migrations();
            auto& body = migrations[failing - 1].body;
            // The capture copies the old body before the assignment replaces it; capturing the
            // reference would make the new body call itself. The original runs before the throw so
            // that there is real work to roll back.
            body = [original = body](SQLConnection& db) {
                original(db);
                throw std::runtime_error("injected failure");
            };
            DatabaseQueue queue(EncryptedConnection::open(path, testKey()));
            EXPECT_THROW(DatabaseMigrator(migrations).migrate(queue), std::runtime_error);
            EXPECT_EQ(recordedMigrations(queue), migrationNames(failing - 1));
            // The failed migration left nothing behind and the connection still writes.
            queue.write([](SQLConnection& db) { db.executeScript("CREATE TABLE probe (x)"); });
            queue.write([](SQLConnection& db) { db.executeScript("DROP TABLE probe"); });
        }
        // Opening the store with the real bodies runs the failed migration again and then the
        // rest, and must end in the same schema as an undisturbed first open.
        MailStore reopened(path, testKey());
        DatabaseQueue queue(EncryptedConnection::open(path, testKey()));
        EXPECT_EQ(recordedMigrations(queue), migrationNames(25));
        EXPECT_EQ(schemaText(queue), fileContents(kGolden));
    }
}

TEST_F(StoreSchema, MigrationLeavingAForeignKeyViolationFails) {
    std::vector<DatabaseMigration> migrations = MailSchema::migrations();
    // Message 99 does not exist, so this added migration leaves a body_request row without its
    // parent. It comes after the 25 real ones, which must stay recorded when it fails.
    migrations.push_back(
        {"orphan", [](SQLConnection& db) {
             db.execute("INSERT INTO body_request (messageRowID, requestedAt) VALUES (99, '2024-01-01 "
                        "00:00:00.000')");
         }});
    DatabaseQueue queue(EncryptedConnection::open(databasePath(), testKey()));
    EXPECT_THROW(DatabaseMigrator(migrations).migrate(queue), std::runtime_error);
    EXPECT_EQ(recordedMigrations(queue), migrationNames(25));
    EXPECT_EQ(
        queue.read([](SQLConnection& db) { return db.fetchOne<int>("SELECT COUNT(*) FROM body_request"); }),
        0);
    // Enforcement is back on after the failed migration.
    EXPECT_THROW(queue.write([](SQLConnection& db) {
        // The same insert as in the failed migration, now in an ordinary write, where the foreign
        // key must refuse it.
        db.execute(
            "INSERT INTO body_request (messageRowID, requestedAt) VALUES (99, '2024-01-01 00:00:00.000')");
    }),
                 SQLite::Exception);
}

TEST_F(StoreSchema, WrongKeyFailsAndLeavesTheFileByteIdentical) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<m1@x>", at(1000))});
    // Closing comes before the file is read, so that the bytes compared are those of a database at
    // rest and not of one still in use.
    closeAll();
    const std::string before = fileContents(databasePath());
    ASSERT_FALSE(before.empty());
    // An unencrypted SQLite file begins with this text followed by a zero byte; the 15 characters
    // compared leave that byte out.
    EXPECT_NE(before.substr(0, 15), "SQLite format 3") << "the file is not encrypted";
    EXPECT_THROW(MailStore(databasePath(), testKey(99)), SQLite::Exception);
    EXPECT_EQ(fileContents(databasePath()), before);
    // A write-ahead log may be absent or empty, but must hold no data. The existence test comes
    // first because file_size throws for a missing file.
    EXPECT_FALSE(std::filesystem::exists(databasePath() + "-wal") &&
                 std::filesystem::file_size(databasePath() + "-wal") > 0);
    // The right key must still open the file after the failed attempt.
    EXPECT_NO_THROW(store());
}

TEST_F(StoreSchema, KeyOfTheWrongLengthIsRefusedBeforeTheFileIsTouched) {
    // 31 and 33 are the lengths next to the required 32, and 0 is the empty key.
    for (const size_t length : {size_t(0), size_t(16), size_t(31), size_t(33), size_t(64)}) {
        EXPECT_THROW(MailStore(databasePath(), Bytes(length, 1)), std::invalid_argument);
        // The store is never opened successfully here, so a file at this path could only come from
        // a refused attempt.
        EXPECT_FALSE(std::filesystem::exists(databasePath()));
    }
}

TEST_F(StoreSchema, GeneratedKeysAreThirtyTwoRandomBytes) {
    const Bytes first = MailStore::generateKey();
    const Bytes second = MailStore::generateKey();
    EXPECT_EQ(first.size(), 32u);
    // Two independent draws of 32 random bytes are practically never equal, so a match would mean
    // a constant or repeated key.
    EXPECT_NE(first, second);
    // A generated key opens a new database.
    EXPECT_NO_THROW(MailStore(databasePath(), first));
}

TEST_F(StoreSchema, FailedWriteLeavesNoTraceAndTheConnectionStillWrites) {
    store();
    auto count = [&] {
        return raw().read(
            [](SQLConnection& db) { return *db.fetchOne<int>("SELECT COUNT(*) FROM template"); });
    };
    // The first insert succeeds and the second is refused, so a count of zero shows that the whole
    // operation was rolled back and not just the failing statement.
    EXPECT_THROW(raw().write([](SQLConnection& db) {
        db.execute("INSERT INTO template (name, subject, body) VALUES ('a', 'b', 'c')");
        db.execute("INSERT INTO template (name, subject, body) VALUES ('a', NULL, 'c')");
    }),
                 SQLite::Exception);
    EXPECT_EQ(count(), 0);
    // Here SQLite reports no error at all. The exception comes from the caller's code, and the row
    // inserted before it must go just the same.
    EXPECT_THROW(raw().write([](SQLConnection& db) {
        db.execute("INSERT INTO template (name, subject, body) VALUES ('a', 'b', 'c')");
        throw std::runtime_error("the operation's own code failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 0);
    // A read that throws must not leave the connection query-only.
    EXPECT_THROW(
        raw().read([](SQLConnection& db) { return db.fetchOne<int>("SELECT no_such_column FROM template"); }),
        SQLite::Exception);
    // The return type is spelled out because a lambda that only throws would otherwise return
    // void, while a read is expected to give a value.
    EXPECT_THROW(raw().read([](SQLConnection&) -> int { throw std::runtime_error("decoding failed"); }),
                 std::runtime_error);
    // This write follows two failed reads, so it would be refused if either had left the
    // connection in its read-only state.
    raw().write([](SQLConnection& db) {
        db.execute("INSERT INTO template (name, subject, body) VALUES ('a', 'b', 'c')");
    });
    EXPECT_EQ(count(), 1);
    // A read cannot write.
    EXPECT_THROW(raw().read([](SQLConnection& db) { return db.execute("DELETE FROM template"); }),
                 SQLite::Exception);
    // The table held one row when the DELETE was tried, so an unchanged count shows that the
    // statement had no effect.
    EXPECT_EQ(count(), 1);
}

TEST_F(StoreSchema, NestedOperationIsRefusedInsteadOfDeadlocking) {
    store();
    // The inner read uses the queue that is already busy with the outer write. Waiting for it
    // would never end, so the call must throw instead.
    EXPECT_THROW(raw().write([&](SQLConnection&) { raw().read([](SQLConnection&) { return 0; }); }),
                 std::logic_error);
    // The refused nesting must also leave the queue usable for the next operation.
    EXPECT_EQ(raw().read([](SQLConnection& db) { return db.fetchOne<int>("SELECT 1"); }), 1);
}

TEST_F(StoreSchema, ConstraintsOfTheSchemaHold) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<m1@x>", at(1000))});
    // A second row with the same account, mailbox and uid.
    EXPECT_THROW(raw().write([](SQLConnection& db) {
        // Plain SQL is used because saveMessages updates an existing row with the same account,
        // mailbox and UID, and so would never reach the constraint.
        db.execute(
            "INSERT INTO message (accountID, mailbox, uid, subject, fromName, fromAddress, snippet) VALUES "
            "('a', 'INBOX', 1, '', '', '', '')");
    }),
                 SQLite::Exception);
    // A body without its message.
    EXPECT_THROW(store().saveBody(StoredBody(4242, {}, "text", std::nullopt, 0, 0, {}, at(1), "text")),
                 SQLite::Exception);
}

TEST_F(StoreSchema, UnknownCategoryTextFailsTheDecodingOfTheRow) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<m1@x>", at(1000))});
    // Another case, a leading space, an unknown word and empty text: the match is exact, and none
    // of them falls back to the primary category.
    for (const char* text : {"Primary", " primary", "spam", ""}) {
        raw().write(
            [&](SQLConnection& db) { db.execute("UPDATE message SET category = ?", std::string(text)); });
        EXPECT_THROW(store().fetchMessageByUID("a", "INBOX", 1), RowDecodingError) << text;
        // One undecodable row makes the whole listing fail; it is not left out silently.
        EXPECT_THROW(store().fetchMessages("a", "INBOX", 10), RowDecodingError) << text;
    }
    // With a known text back in the column, the same row can be read again.
    raw().write([&](SQLConnection& db) { db.execute("UPDATE message SET category = 'forums'"); });
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->category, MailCategory::forums);
}

TEST(StoreSchemaRecords, NewStoredMessageStartsWithItsDefaults) {
    const StoredMessage message(std::nullopt, "a", "INBOX", 5, "<m@x>", "s", "n", "n@x", std::nullopt, "",
                                false, true, false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(message.category, MailCategory::primary);
    EXPECT_FALSE(message.listUnsubscribePost);
    // The test is for fields without a value, which differs from a stored false.
    EXPECT_FALSE(message.hasAttachment || message.senderVerified || message.references || message.threadID);
    StoredMessage other = message;
    EXPECT_EQ(other, message);
    // Unset means not known, so setting the field to false must make the records unequal.
    other.hasAttachment = false;
    EXPECT_NE(other, message);
}

// Stored forms, read back through a real connection.
class StoreSchemaStoredForms : public ::testing::Test {
protected:
    // The argument is pasted in as an SQL literal, so text needs its own quotes, and the literal
    // decides the storage class: 2 is an integer, 0.5 a real, X'00' a BLOB. A SELECT without a
    // table gives one row, so the result can be dereferenced even for NULL.
    StoredValue roundTrip(const std::string& sqlValue) {
        return *connection_.fetchOne<StoredValue>("SELECT " + sqlValue);
    }
    SQLConnection connection_{":memory:", nullptr};
};

TEST_F(StoreSchemaStoredForms, TimestampsAreFixedWidthUTCTextToTheMillisecond) {
    using namespace std::chrono;
    // The 123456 microseconds are finer than the stored form, which must keep 123 milliseconds.
    const Timestamp precise =
        Timestamp(sys_days{2024y / March / 5}) + hours{13} + minutes{7} + seconds{9} + microseconds{123456};
    struct Case {
        Timestamp value;
        const char* stored;
    };
    // Fractions are cut towards the past. The 1969 value lies 100 microseconds before 1970, so
    // rounding, or cutting towards zero, would give 1970-01-01 00:00:00.000 instead of .999. Years
    // outside 1 to 9999 are moved to the nearest end of that range, which keeps every text the
    // same width.
    const Case cases[] = {
        {precise, "2024-03-05 13:07:09.123"},
        {Timestamp(sys_days{1969y / December / 31}) + hours{23} + minutes{59} + seconds{59} +
             microseconds{999900},
         "1969-12-31 23:59:59.999"},
        {Timestamp(sys_days{year{12000} / January / 1}), "9999-12-31 23:59:59.999"},
        {Timestamp(sys_days{year{-5} / January / 1}), "0001-01-01 00:00:00.000"},
        {Timestamp(sys_days{year{0} / December / 31}), "0001-01-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredValue::of(c.value), StoredValue(StoredValue::Storage(std::string(c.stored))));
        // Reading the text and formatting it again must give the same text, also for the values
        // that were moved into range.
        const Timestamp back = StoredValue::of(c.value).as<Timestamp>("t");
        EXPECT_EQ(StoredValue::formatTimestamp(back), c.stored);
    }
    EXPECT_EQ(StoredValue::of(precise).as<Timestamp>("t"), floor<milliseconds>(precise));
    // Stored text orders by time.
    EXPECT_LT(StoredValue::formatTimestamp(cases[3].value), StoredValue::formatTimestamp(cases[1].value));
    // The order depends on four-digit years: written out in full, 12000 would sort before 1969 as
    // text.
    EXPECT_LT(StoredValue::formatTimestamp(cases[1].value), StoredValue::formatTimestamp(cases[2].value));
}

TEST_F(StoreSchemaStoredForms, TimestampsAreReadFromTextAndFromSecondsSince1970) {
    using namespace std::chrono;
    const Timestamp base = Timestamp(sys_days{2024y / March / 5}) + hours{13} + minutes{7} + seconds{9};
    struct Case {
        const char* sql;
        Timestamp expected;
    };
    // Digits beyond milliseconds are dropped, and .5 means 500 milliseconds, not 5. Text without a
    // zone counts as UTC, while 15:07:09 at +02:00 is 13:07:09 UTC. A date alone is midnight, and
    // numbers are seconds since 1970, with or without a fraction.
    const Case cases[] = {
        {"'2024-03-05 13:07:09.123456'", base + milliseconds{123}},
        {"'2024-03-05 13:07:09.5'", base + milliseconds{500}},
        {"'2024-03-05 13:07:09'", base},
        {"'2024-03-05T13:07:09Z'", base},
        {"'2024-03-05 15:07:09+02:00'", base},
        {"'2024-03-05'", Timestamp(sys_days{2024y / March / 5})},
        {"1709644029", base},
        {"1709644029.25", base + milliseconds{250}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.sql).as<Timestamp>("t"), c.expected) << c.sql;
    // Well-formed text is not enough: month 13, 30 February and hour 25 are refused, not carried
    // over into the next unit. NULL fails here but is accepted below, where the type asked for is
    // optional.
    for (const char* bad :
         {"'yesterday'", "'2024-13-01 00:00:00.000'", "'2024-02-30'", "'2024-03-05 25:00'", "X'00'", "NULL"})
        EXPECT_THROW(roundTrip(bad).as<Timestamp>("t"), RowDecodingError) << bad;
    EXPECT_EQ(roundTrip("NULL").as<std::optional<Timestamp>>("t"), std::nullopt);
}

TEST_F(StoreSchemaStoredForms, BooleansBytesTextAndRawValues) {
    EXPECT_EQ(StoredValue::of(true), StoredValue(StoredValue::Storage(std::int64_t{1})));
    EXPECT_EQ(StoredValue::of(false), StoredValue(StoredValue::Storage(std::int64_t{0})));
    EXPECT_TRUE(roundTrip("2").as<bool>("b"));
    // Any number other than zero is true. Converting to an integer first would turn 0.5 into 0 and
    // give false.
    EXPECT_TRUE(roundTrip("0.5").as<bool>("b"));
    EXPECT_FALSE(roundTrip("0").as<bool>("b"));
    EXPECT_THROW(roundTrip("'yes'").as<bool>("b"), RowDecodingError);
    EXPECT_THROW(roundTrip("NULL").as<bool>("b"), RowDecodingError);
    EXPECT_EQ(roundTrip("X'00FF'").as<Bytes>("raw"), (Bytes{0x00, 0xff}));
    // Text can be read as bytes, while the reads above show that text is not accepted as a
    // boolean.
    EXPECT_EQ(roundTrip("'ab'").as<Bytes>("raw"), (Bytes{'a', 'b'}));
    EXPECT_EQ(roundTrip("NULL").as<std::optional<std::string>>("s"), std::nullopt);
    EXPECT_THROW(roundTrip("NULL").as<std::string>("s"), RowDecodingError);
    EXPECT_EQ(StoredValue::of(MailCategory::promos),
              StoredValue(StoredValue::Storage(std::string("promos"))));
    EXPECT_EQ(roundTrip("'social'").as<MailCategory>("category"), MailCategory::social);
    EXPECT_THROW(roundTrip("'Social'").as<MailCategory>("category"), RowDecodingError);
    // An empty byte string stays an empty BLOB, not NULL.
    SQLStatement statement = connection_.prepare("SELECT typeof(?)");
    // Binding a null data pointer, which an empty vector may have, would store NULL in SQLite.
    // typeof shows what was really bound.
    EXPECT_EQ(statement.bind(Bytes{}).fetchOne<std::string>(), "blob");
    EXPECT_EQ(statement.bind(std::optional<Bytes>()).fetchOne<std::string>(), "null");
}

// Fills of migrations that rewrite rows stored before them.
class StoreSchemaFills : public StoreTest {};

TEST_F(StoreSchemaFills, BodySearchTextAndAttachmentMarksOfOlderBodies) {
    // Stopping after the eighth migration leaves the bodies without search text and the messages
    // without attachment marks, so the later migrations have to fill both.
    migrateTo(databasePath(), 8);
    {
        DatabaseQueue queue(EncryptedConnection::open(databasePath(), testKey()));
        queue.write([](SQLConnection& db) {
            // In an empty table the row ids run from 1 like the UIDs, which is why the bodies
            // below can refer to their messages as 1, 2 and 3. Message 4 gets no body.
            for (int uid = 1; uid <= 4; ++uid)
                db.execute(
                    "INSERT INTO message (accountID, mailbox, uid, subject, fromName, fromAddress, snippet) "
                    "VALUES ('a', 'INBOX', ?, 's', 'n', 'n@x', '')",
                    uid);
            const char* insert = "INSERT INTO message_body (messageRowID, raw, text, html, trackersRemoved, "
                                 "remoteBlocked, attachmentNames, fetchedAt) VALUES (?, X'', ?, ?, 0, 0, ?, "
                                 "'2024-01-01 00:00:00.000')";
            db.execute(insert, 1, std::nullopt, std::string("<p>Hello&nbsp;<b>world</b></p>\n"),
                       std::string(""));
            // This body has both forms. Its text is taken exactly as stored, outer spaces
            // included, and the HTML is ignored.
            db.execute(insert, 2, std::string(" kept as is "), std::string("<p>other</p>"),
                       std::string("a.pdf"));
            // With neither text nor HTML, the search text becomes an empty string, not NULL. The
            // names are separated by line breaks.
            db.execute(insert, 3, std::nullopt, std::nullopt, std::string("x.png\ny.png"));
        });
    }
    store();
    const auto searchText = [&](int id) {
        return raw().read([&](SQLConnection& db) {
            return *db.fetchOne<std::string>("SELECT searchText FROM message_body WHERE messageRowID = ?",
                                             id);
        });
    };
    // The tags are removed, the nbsp entity becomes a space, and the line break at the end is
    // trimmed.
    EXPECT_EQ(searchText(1), "Hello world");
    EXPECT_EQ(searchText(2), " kept as is ");
    EXPECT_EQ(searchText(3), "");
    const auto hasAttachment = [&](int uid) {
        return store().fetchMessageByUID("a", "INBOX", uid)->hasAttachment;
    };
    EXPECT_EQ(hasAttachment(1), false);
    EXPECT_EQ(hasAttachment(2), true);
    EXPECT_EQ(hasAttachment(3), true);
    // No body was stored for message 4, so whether it has attachments stays unknown; message 1 has
    // a body without names and gets false.
    EXPECT_EQ(hasAttachment(4), std::nullopt);
    // The rebuilt index holds the search texts written by the fill.
    EXPECT_EQ(raw().read([](SQLConnection& db) {
        return db.fetchAll<std::int64_t>("SELECT rowid FROM body_ft WHERE body_ft MATCH 'world'");
    }),
              std::vector<std::int64_t>{1});
}

TEST(StoreSchemaSearchText, HTMLIsReducedToItsWords) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> html;
        std::string expected;
    };
    // Text that is present wins even when empty. Runs of white space, the no-break space and the
    // em space included, shrink to one space. An empty pair of angle brackets and a tag that is
    // never closed stay as written, and the nbsp entity counts only in lower case and with its
    // semicolon.
    const Case cases[] = {
        {std::nullopt, "<p>Hello&nbsp;<b>world</b></p>", "Hello world"},
        {"", "<p>ignored</p>", ""},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "a<>b < c", "a<>b < c"},
        {std::nullopt, "line\r\n\tnext\u00a0word\u2003end", "line next word end"},
        {std::nullopt, "&NBSP;x&nbsp", "&NBSP;x&nbsp"},
        {std::nullopt, "<a href=\"x\">unclosed <i", "unclosed <i"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailSchema::legacyBodySearchText(c.text, c.html), c.expected) << c.html.value_or("-");
}

TEST_F(StoreSchemaFills, OlderMessagesAreThreadedGivenReferencesAndClassified) {
    // At this point the rows have no thread, no references and no category; the later migrations
    // must derive them from the columns filled here.
    migrateTo(databasePath(), 6);
    {
        DatabaseQueue queue(EncryptedConnection::open(databasePath(), testKey()));
        queue.write([](SQLConnection& db) {
            const char* insert =
                "INSERT INTO message (accountID, mailbox, uid, messageID, subject, fromName, "
                "fromAddress, snippet, date, inReplyTo, listUnsubscribe) VALUES (?, 'INBOX', ?, ?, ?, "
                "'n', ?, '', ?, ?, ?)";
            db.execute(insert, "a", 1, "<root@x>", "Hello", "friend@x.org", "2024-01-01 00:00:00.000",
                       std::nullopt, std::nullopt);
            db.execute(insert, "a", 2, "<reply@x>", "Re: Hello", "other@x.org", "2024-01-02 00:00:00.000",
                       "<root@x>", std::nullopt);
            // A message without a Message-ID has nothing to name its thread by, so its key is made
            // from the row id, giving row:3.
            db.execute(insert, "a", 3, std::nullopt, "Weekly deals", "newsletter@shop.example",
                       "2024-01-03 00:00:00.000", std::nullopt, "<https://shop.example/u>");
            // The parent is stored only in account a, so this reply in b starts a thread of its
            // own. It names the parent twice, but one reference row must result.
            db.execute(insert, "b", 4, "<reply2@x>", "Re: Hello", "third@x.org", "2024-01-02 00:00:00.000",
                       "<root@x> <root@x>", std::nullopt);
        });
    }
    store();
    const auto message = [&](const char* account, int uid) {
        return *store().fetchMessageByUID(account, "INBOX", uid);
    };
    EXPECT_EQ(message("a", 1).threadID, "<root@x>");
    EXPECT_EQ(message("a", 2).threadID, "<root@x>");
    EXPECT_EQ(message("a", 3).threadID, "row:3");
    EXPECT_EQ(message("b", 4).threadID, "<reply2@x>");
    for (const auto& [account, uid] : {std::pair{"a", 1}, {"a", 2}, {"a", 3}, {"b", 4}}) {
        const StoredMessage stored = message(account, uid);
        // Only these three signals are set, and the expected category comes from the classifier
        // itself. The test thus follows changes of its rules and checks only that the migration
        // passes on the same facts.
        MailClassifier::Signals signals;
        signals.fromAddress = stored.fromAddress;
        signals.subject = stored.subject;
        signals.listUnsubscribe = stored.listUnsubscribe.has_value();
        EXPECT_EQ(stored.category, MailClassifier::classify(signals)) << uid;
    }
    const auto refs = raw().read([](SQLConnection& db) {
        return db.fetchAll<std::string>(
            "SELECT messageRowID || ' ' || accountID || ' ' || ref FROM message_ref "
            "ORDER BY messageRowID");
    });
    // Messages 1 and 3 reply to nothing and get no row, and the repeated id of message 4 appears
    // once.
    EXPECT_EQ(refs, (std::vector<std::string>{"2 a <root@x>", "4 b <root@x>"}));
}

TEST_F(StoreSchemaFills, ThreadsStoredBeforeTheTextKeyesAreReadFoundAndMergedAfterThem) {
    migrateTo(databasePath(), 23);
    {
        DatabaseQueue queue(EncryptedConnection::open(databasePath(), testKey()));
        queue.write([](SQLConnection& db) {
            const char* insert =
                "INSERT INTO message (accountID, mailbox, uid, messageID, subject, fromName, "
                "fromAddress, snippet, date, inReplyTo, threadID) VALUES (?, 'INBOX', ?, ?, "
                "'s', 'n', 'f@x.org', '', ?, ?, ?)";
            db.execute(insert, "a", 1, "<root@x>", "2024-01-01 00:00:00.000", std::nullopt, "<root@x>");
            db.execute(insert, "a", 2, "<reply@x>", "2024-01-02 00:00:00.000", "<root@x>", "<root@x>");
            db.execute(insert, "a", 3, "<other@x>", "2024-01-03 00:00:00.000", std::nullopt, "<other@x>");
            // Account b uses the same Message-ID and thread key as account a, so a lookup that
            // left out the account would mix the two.
            db.execute(insert, "b", 4, "<root@x>", "2024-01-04 00:00:00.000", std::nullopt, "<root@x>");
            db.execute("INSERT INTO message_ref (messageRowID, accountID, ref) VALUES (2, 'a', '<root@x>')");
        });
    }
    const auto uids = [&](const std::string& account, const std::string& thread) {
        std::vector<std::int64_t> found;
        for (const StoredMessage& message : store().fetchThreadMessages(account, thread))
            found.push_back(message.uid);
        return found;
    };
    EXPECT_EQ(uids("a", "<root@x>"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(uids("a", "<other@x>"), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(uids("b", "<root@x>"), (std::vector<std::int64_t>{4}));
    std::vector<std::pair<std::int64_t, std::int64_t>> listed;
    // Newest first: message 3 alone in its thread, then message 2 as the latest of two. Only the
    // mailbox of account a is asked for, so message 4 is missing.
    for (const Conversation& conversation : store().fetchConversations({{"a", "INBOX"}}, std::nullopt, 10))
        listed.emplace_back(conversation.latest.uid, conversation.count);
    EXPECT_EQ(listed, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 1}, {2, 2}}));

    // New mail finds the older rows by Message-ID and merges their threads.
    store().saveMessages({makeMessage("a", "INBOX", 5, "<late@x>", at(1'800'000'000), "<reply@x>")});
    EXPECT_EQ(uids("a", "<root@x>"), (std::vector<std::int64_t>{1, 2, 5}));
    store().saveMessages(
        {makeMessage("a", "INBOX", 6, "<link@x>", at(1'800'000'001), std::nullopt, "<other@x> <late@x>")});
    // Message 6 refers to other@x and late@x, which belong to two threads. All five messages end
    // up under other@x, and the key root@x is left empty for this account.
    EXPECT_EQ(uids("a", "<other@x>"), (std::vector<std::int64_t>{1, 2, 3, 5, 6}));
    EXPECT_TRUE(uids("a", "<root@x>").empty());
    EXPECT_EQ(uids("b", "<root@x>"), (std::vector<std::int64_t>{4}));
}

// The full-text tables follow their content tables, and deleting a message takes everything hanging on it.
class StoreSchemaIndexes : public StoreTest {
protected:
    // FTS5 takes this command as an insert into the index, so it needs a write. The rank of 1 also
    // compares the index with its content table, and any difference makes the statement fail and
    // the test with it.
    void expectIndexesConsistent() {
        raw().write([](SQLConnection& db) {
            db.execute("INSERT INTO message_ft(message_ft, rank) VALUES ('integrity-check', 1)");
            db.execute("INSERT INTO body_ft(body_ft, rank) VALUES ('integrity-check', 1)");
        });
    }
    std::int64_t count(const std::string& sql) {
        return raw().read([&](SQLConnection& db) { return *db.fetchOne<std::int64_t>(sql); });
    }
    // A table name cannot be a bound parameter, so it is joined into the SQL; the pattern is
    // bound. The rowids returned are compared with message ids, since the index shares them.
    std::vector<std::int64_t> matches(const std::string& table, const std::string& pattern) {
        return raw().read([&](SQLConnection& db) {
            return db.fetchAll<std::int64_t>(
                "SELECT rowid FROM " + table + " WHERE " + table + " MATCH ? ORDER BY rowid", pattern);
        });
    }
};

TEST_F(StoreSchemaIndexes, InsertsUpsertsAndDeletesKeepBothIndexesWholeWithoutOrphans) {
    std::vector<StoredMessage> batch;
    for (int uid = 1; uid <= 30; ++uid)
        batch.push_back(makeMessage("a", "INBOX", uid, "<m" + std::to_string(uid) + "@x>", at(1000 + uid),
                                    uid > 1 ? std::optional<std::string>("<m1@x>") : std::nullopt,
                                    "<m1@x> <other@x>"));
    store().saveMessages(batch);
    for (int uid = 1; uid <= 30; ++uid) {
        const std::int64_t id = *store().fetchMessageByUID("a", "INBOX", uid)->id;
        // The word firstword appears only in the last argument, the search text, and not in the
        // body text. Finding it later shows which of the two is indexed.
        store().saveBody(StoredBody(id, Bytes{'r'}, "first body word" + std::to_string(uid), std::nullopt, 0,
                                    0, {"a.pdf"}, at(2000), "firstword body"));
        raw().write([&](SQLConnection& db) {
            db.execute("INSERT INTO body_request (messageRowID, requestedAt) VALUES (?, ?)", id, at(3000));
        });
    }
    expectIndexesConsistent();

    // Upserts: new subjects, overwritten bodies, flag-only changes.
    batch[0].subject = "Replaced subject zebra";
    batch[1].seen = true;
    // Both messages keep their account, mailbox and UID, so the rows are updated in place, one
    // with a new subject and one with only a flag changed.
    store().saveMessages({batch[0], batch[1]});
    const std::int64_t first = *store().fetchMessageByUID("a", "INBOX", 1)->id;
    store().saveBody(
        StoredBody(first, Bytes{'s'}, std::nullopt, "<p>x</p>", 1, 2, {}, at(2001), "secondword"));
    store().updateFlags("a", "INBOX", {{3, true, true, false}});
    store().setSnippet(first, "new snippet yak");
    expectIndexesConsistent();
    EXPECT_EQ(matches("message_ft", "zebra"), std::vector<std::int64_t>{first});
    EXPECT_EQ(matches("message_ft", "yak"), std::vector<std::int64_t>{first});
    // The inner quotes make this a phrase. The replaced subject must be gone from the index, not
    // just joined by the new one.
    EXPECT_TRUE(matches("message_ft", "\"Subject 1\"").empty());
    EXPECT_EQ(matches("body_ft", "secondword"), std::vector<std::int64_t>{first});
    // Of the 30 bodies, only the first was overwritten, so 29 still hold the old word.
    EXPECT_EQ(matches("body_ft", "firstword").size(), 29u);

    // Deletes by UID, by reset and by pruning all cascade.
    EXPECT_EQ(store().deleteMessages("a", "INBOX", {1, 2, 3, 99}), 3);
    expectIndexesConsistent();
    EXPECT_TRUE(matches("body_ft", "secondword").empty());
    EXPECT_TRUE(matches("message_ft", "zebra").empty());
    // The reset removes the 27 messages that are left, and the dependent tables and both indexes
    // must empty with them.
    store().resetMailbox("a", "INBOX");
    expectIndexesConsistent();
    EXPECT_EQ(count("SELECT COUNT(*) FROM message"), 0);
    for (const char* table : {"message_body", "body_request", "message_ref", "message_ft", "body_ft"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

} // namespace
} // namespace tolvex::test
