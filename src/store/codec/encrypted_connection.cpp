#include "store/codec/encrypted_connection.h"

#include "store/codec/page_codec.h"

#include <SQLiteCpp/Database.h>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <stdexcept>

namespace tolvex {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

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
    auto connection = std::make_unique<SQLConnection>(path, PageCodec::kVFSName);
    sqlite3* handle = connection->handle();
    connection->database().setBusyTimeout(kBusyTimeoutMilliseconds);
    // Double-quoted text is always an identifier, never a string literal.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    connection->executeScript("PRAGMA foreign_keys = ON");
    connection->executeScript("PRAGMA temp_store = MEMORY");
    const std::optional<std::string> cipherVersion =
        connection->fetchOne<std::optional<std::string>>("PRAGMA cipher_version").value_or(std::nullopt);
    if (!cipherVersion || cipherVersion->empty())
        throw std::runtime_error("The database library cannot encrypt databases (no cipher version)");
    {
        const KeyStatement keyStatement(key);
        connection->executeScript(keyStatement.text());
    }
    PageCodec::configureConnection(handle);
    connection->executeScript("SELECT * FROM sqlite_master LIMIT 1");
    const std::optional<std::string> journalMode =
        connection->fetchOne<std::string>("PRAGMA journal_mode = WAL");
    if (!journalMode || *journalMode != "wal")
        throw std::runtime_error("Could not switch the database at " + path + " to write-ahead logging");
    connection->executeScript("PRAGMA synchronous = NORMAL");
    return connection;
}

} // namespace tolvex
