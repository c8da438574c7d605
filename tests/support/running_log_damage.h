// Damages the write-ahead log of a store that is open and running, the way a bad disk would: a commit
// of filler rows takes the log past the store's limit, and one frame of it is changed on disk before any
// checkpoint can copy it (a reader started before the commit holds every checkpoint short of its frames
// until the damage is in place). The store's next commit meets the damage in the checkpoint it starts.
// Links the store; header only, for the suites that do.
#pragma once

#include "store/codec/encrypted_connection.h"
#include "store/records/bytes.h"
#include "store/sql/sql_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvex::test {

class RunningLogDamage {
public:
    RunningLogDamage(const std::filesystem::path& database, const Bytes& key)
        : log_(database.string() + "-wal") {
        reader_ = EncryptedConnection::open(database.string(), key);
        writer_ = EncryptedConnection::open(database.string(), key);
        writer_->executeScript("PRAGMA wal_autocheckpoint = 0;"
                               "CREATE TABLE IF NOT EXISTS test_filler(payload BLOB)");
        reader_->executeScript("BEGIN");
        reader_->fetchOne<std::int64_t>("SELECT count(*) FROM sqlite_master");
        const std::uint32_t before = frames();
        // One page a row: past the limit of 20,000 pages, short of the copy inside a commit at 30,000.
        writer_->executeScript(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 21000) "
            "INSERT INTO test_filler SELECT zeroblob(3500) FROM n");
        damagedFrame_ = (before + frames()) / 2;
        flipByte(32 + std::int64_t{damagedFrame_ - 1} * kFrameSize + 24 + 1000);
        reader_->executeScript("COMMIT");
    }

    const std::filesystem::path& log() const { return log_; }
    std::uint32_t damagedFrame() const { return damagedFrame_; }

private:
    static constexpr std::int64_t kFrameSize = 4096 + 24;

    std::uint32_t frames() const {
        return static_cast<std::uint32_t>((std::filesystem::file_size(log_) - 32) / kFrameSize);
    }

    void flipByte(std::int64_t offset) const {
        const int fd = ::open(log_.c_str(), O_RDWR | O_CLOEXEC);
        unsigned char byte = 0;
        const bool flipped = fd >= 0 && pread(fd, &byte, 1, offset) == 1 && (byte ^= 0x10, true) &&
                             pwrite(fd, &byte, 1, offset) == 1;
        if (fd >= 0)
            ::close(fd);
        if (!flipped)
            throw std::runtime_error("cannot change a byte of " + log_.string());
    }

    std::filesystem::path log_;
    std::unique_ptr<SQLConnection> reader_;
    std::unique_ptr<SQLConnection> writer_;
    std::uint32_t damagedFrame_ = 0;
};

} // namespace tolvex::test
