#include "store/codec/encrypted_connection.h"

#include "store/codec/page_codec.h"

#include <SQLiteCpp/Database.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace tolvex {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

bool isBusy(const SQLite::Exception& error) {
    const int primary = error.getErrorCode() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Runs one step of the opening sequence again while another connection holds a lock it needs: some steps
// answer "busy" at once instead of waiting for the busy timeout (the switch of a new file to write-ahead
// logging while other processes open it too). Waits grow from 1 ms to 100 ms, with a little jitter so
// that racing processes spread out, until the opening's deadline; then the last error is thrown.
template <class Step>
auto retryWhileBusy(std::chrono::steady_clock::time_point deadline, Step step) -> decltype(step()) {
    thread_local std::minstd_rand jitter(std::random_device{}());
    auto wait = std::chrono::microseconds(1000);
    for (;;) {
        try {
            return step();
        } catch (const SQLite::Exception& error) {
            if (!isBusy(error) || std::chrono::steady_clock::now() + wait > deadline)
                throw;
        }
        std::this_thread::sleep_for(wait + std::chrono::microseconds(jitter() % (wait.count() / 2 + 1)));
        wait = std::min<std::chrono::microseconds>(wait * 2, std::chrono::milliseconds(100));
    }
}

// The key PRAGMA with the key as a raw blob literal; wiped when it goes out of scope.
class KeyStatement {
public:
    explicit KeyStatement(const Bytes& key) {
        static const char* hex = "0123456789abcdef";
        text_ = "PRAGMA key = \"x'";
        for (const std::uint8_t byte : key) {
            text_ += hex[byte >> 4];
            text_ += hex[byte & 0x0f];
        }
        text_ += "'\"";
    }
    ~KeyStatement() { OPENSSL_cleanse(text_.data(), text_.size()); }
    KeyStatement(const KeyStatement&) = delete;
    KeyStatement& operator=(const KeyStatement&) = delete;

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace

std::unique_ptr<SQLConnection> EncryptedConnection::open(const std::string& path, const Bytes& key) {
    if (key.size() != kKeyLength)
        throw std::invalid_argument("The database key must be exactly 32 bytes long");
    PageCodec::registerVFS();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    auto connection = std::make_unique<SQLConnection>(path, PageCodec::kVFSName);
    sqlite3* handle = connection->handle();
    connection->database().setBusyTimeout(kBusyTimeoutMilliseconds);
    // Double-quoted text is always an identifier, never a string literal.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    SQLConnection& opened = *connection;
    const auto run = [&opened, deadline](const std::string& sql) {
        retryWhileBusy(deadline, [&opened, &sql] { opened.executeScript(sql); });
    };
    run("PRAGMA foreign_keys = ON");
    run("PRAGMA temp_store = MEMORY");
    const std::optional<std::string> cipherVersion = retryWhileBusy(deadline, [&opened] {
        return opened.fetchOne<std::optional<std::string>>("PRAGMA cipher_version").value_or(std::nullopt);
    });
    if (!cipherVersion || cipherVersion->empty())
        throw std::runtime_error("The database library cannot encrypt databases (no cipher version)");
    {
        const KeyStatement keyStatement(key);
        run(keyStatement.text());
    }
    PageCodec::configureConnection(handle);
    try {
        run("SELECT * FROM sqlite_master LIMIT 1");
    } catch (const SQLite::Exception&) {
        // SQLite only says "disk I/O error" for a write-ahead log the codec would not recover past.
        if (const std::optional<std::string> damage = PageCodec::damagedLog(handle))
            throw std::runtime_error(*damage);
        throw;
    }
    const std::optional<std::string> journalMode = retryWhileBusy(
        deadline, [&opened] { return opened.fetchOne<std::string>("PRAGMA journal_mode = WAL"); });
    if (!journalMode || *journalMode != "wal")
        throw std::runtime_error("Could not switch the database at " + path + " to write-ahead logging");
    run("PRAGMA synchronous = NORMAL");
    run("PRAGMA cache_size = -" + std::to_string(EncryptedConnection::kPageCacheKibibytes));
    run("PRAGMA wal_autocheckpoint = " + std::to_string(EncryptedConnection::kAutoCheckpointPages));
    run("PRAGMA journal_size_limit = " +
        std::to_string(logBytes(opened, EncryptedConnection::kAutoCheckpointPages)));
    return connection;
}

std::int64_t EncryptedConnection::logBytes(SQLConnection& connection, int pages) {
    constexpr std::int64_t logHeader = 32;
    constexpr std::int64_t frameHeader = 24;
    const std::int64_t pageSize = connection.fetchOne<std::int64_t>("PRAGMA page_size").value_or(4096);
    return logHeader + static_cast<std::int64_t>(pages) * (pageSize + frameHeader);
}

} // namespace tolvex
