// A frame damaged while the store runs and writers go on: the first checkpoint that meets it reports the
// damage (a background round, or the copy inside a commit once the log is far past its limit), every
// later write fails with the damaged-store error naming the log, the log stops growing, the database
// file gets nothing of the log, and reads that do not need the damaged page still answer.
#include "codec_support.h"

#include "store/codec/encrypted_connection.h"
#include "store/codec/wal_checkpointer.h"
#include "store/sql/database_queue.h"
#include "store/sql/store_damage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tolvex::codec_test {
namespace {

constexpr std::size_t kFrameSize = 4096 + 24;
// Background rounds start at 20 pages in the log; a commit copies inline from 30 on.
constexpr int kLimit = 20;

Bytes keyBytes(const std::string& hex) {
    Bytes key;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        key.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return key;
}

std::uint32_t framesIn(const std::filesystem::path& wal) {
    return static_cast<std::uint32_t>((std::filesystem::file_size(wal) - 32) / kFrameSize);
}

struct RunningCase {
    const char* name;
    int rowsPerCommit; // of about 2 KB each
    bool foundInline;  // the commit that meets the damage copies the log itself
};

class CodecRunningDamage : public testing::TestWithParam<RunningCase> {};

TEST_P(CodecRunningDamage, IsReportedByTheFirstRefusedCheckpointAndStopsTheWrites) {
    const RunningCase& row = GetParam();
    TempDir dir;
    const std::filesystem::path path = dir / "mail.sqlite";
    const std::filesystem::path wal = path.string() + "-wal";
    const Bytes key = keyBytes(keyHex(1));
    auto queue = std::make_unique<DatabaseQueue>(EncryptedConnection::open(path.string(), key));
    queue->withConnection([](SQLConnection& db) {
        db.executeScript("CREATE TABLE kept(id INTEGER PRIMARY KEY, payload BLOB);"
                         "CREATE TABLE later(n INTEGER PRIMARY KEY, text TEXT);"
                         "PRAGMA wal_checkpoint(TRUNCATE)");
    });
    // One commit of rows nobody writes again; a frame in its middle is damaged on disk.
    queue->write([](SQLConnection& db) {
        for (int id = 1; id <= 8; ++id)
            db.execute("INSERT INTO kept(id, payload) VALUES (?, zeroblob(3000))", id);
    });
    const std::uint32_t damaged = framesIn(wal) / 2 + 1;
    ASSERT_LT(framesIn(wal), static_cast<std::uint32_t>(kLimit));
    {
        std::vector<std::uint8_t> bytes = readFile(wal);
        bytes[32 + (damaged - 1) * kFrameSize + 24 + 1000] ^= 0x10;
        writeFile(wal, bytes);
    }
    const std::string database = sha256Hex(path);

    std::mutex mutex;
    std::optional<std::string> reported;
    queue->damage()->observe([&](const std::string& text) {
        const std::lock_guard lock(mutex);
        reported = text;
    });
    const auto damageReported = [&] {
        const std::lock_guard lock(mutex);
        return reported.has_value();
    };
    std::unique_ptr<WALCheckpointer> checkpointer;
    queue->withConnection([&](SQLConnection& db) {
        checkpointer = std::make_unique<WALCheckpointer>(db, path.string(), key, kLimit, queue->damage());
    });

    // Writers go on until a write is refused.
    int accepted = 0;
    std::optional<std::string> refusal;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!refusal && std::chrono::steady_clock::now() < deadline) {
        try {
            queue->write([&](SQLConnection& db) {
                for (int i = 0; i < row.rowsPerCommit; ++i)
                    db.execute("INSERT INTO later(text) VALUES (?)", std::string(2000, 'a' + accepted % 26));
            });
            ++accepted;
            if (row.foundInline) {
                EXPECT_TRUE(damageReported()) << "the commit that copied the log did not report its damage";
            }
        } catch (const DamagedStoreError& error) {
            refusal = error.what();
        }
        if (!row.foundInline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(refusal) << "no write was refused after " << accepted << " commits";
    ASSERT_TRUE(damageReported());
    EXPECT_NE(reported->find("write-ahead log " + wal.string()), std::string::npos) << *reported;
    EXPECT_NE(reported->find("frame " + std::to_string(damaged) + " "), std::string::npos) << *reported;
    EXPECT_EQ(*refusal, *reported);
    if (row.foundInline) {
        EXPECT_EQ(accepted, 1) << "writes went on after the damage was found inside a commit";
    }

    // The log stops growing; reads that do not need the damaged page go on.
    const auto logSize = std::filesystem::file_size(wal);
    for (int attempt = 0; attempt < 50; ++attempt) {
        EXPECT_THROW(
            queue->write([](SQLConnection& db) { db.executeScript("INSERT INTO later(text) VALUES ('x')"); }),
            DamagedStoreError);
    }
    EXPECT_EQ(std::filesystem::file_size(wal), logSize);
    EXPECT_EQ(queue->read(
                  [](SQLConnection& db) { return db.fetchOne<std::int64_t>("SELECT count(*) FROM later"); }),
              accepted * row.rowsPerCommit);
    EXPECT_EQ(sha256Hex(path), database) << "pages of the damaged log reached the database";

    // Closed, the store is refused at the next open, the log kept.
    queue->withConnection([&](SQLConnection&) { checkpointer.reset(); });
    queue.reset();
    EXPECT_EQ(sha256Hex(path), database);
    try {
        EncryptedConnection::open(path.string(), key);
        ADD_FAILURE() << "opened a damaged log";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("write-ahead log " + wal.string() + " is damaged"),
                  std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CodecRunningDamage,
                         testing::Values(RunningCase{"FoundByABackgroundRound", 1, false},
                                         RunningCase{"FoundByTheCopyInsideACommit", 40, true}),
                         [](const testing::TestParamInfo<RunningCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tolvex::codec_test
