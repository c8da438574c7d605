// Shared fixture of the store tests: a fresh temporary folder per test, a key, and a second raw
// connection on the same encrypted file for looking behind the store's back.
#pragma once

#include "store/records/bytes.h"
#include "store/sql/database_queue.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/records/stored_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace tolvex::test {

// Owns a uniquely named folder for as long as the object lives.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvex-store-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code reports failures without throwing; an exception leaving
        // a destructor would end the process.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Equal seeds give equal keys, which is how store() and raw() can open the same file. Seed 7 gives
// the bytes 217 to 248.
inline Bytes testKey(std::uint8_t seed = 7) {
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(seed * 31 + i);
    return key;
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
inline std::string fileContents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StoreTest : public ::testing::Test {
protected:
    std::string databasePath() const { return (folder_.path() / "mail.sqlite").string(); }

    // Opens the database on the first call; later calls return the same store until closeAll().
    MailStore& store() {
        if (!store_)
            store_ = std::make_unique<MailStore>(databasePath(), testKey());
        return *store_;
    }

    // A second connection on the same file, for statements the store does not offer.
    DatabaseQueue& raw() {
        if (!raw_)
            raw_ = std::make_unique<DatabaseQueue>(EncryptedConnection::open(databasePath(), testKey()));
        return *raw_;
    }

    // Leaves the folder alone, so a later store() or raw() opens the same file again with its
    // content.
    void closeAll() {
        raw_.reset();
        store_.reset();
    }

    void TearDown() override { closeAll(); }

    // Declared before the connections so that it is destroyed after them, since members go in
    // reverse order.
    TemporaryFolder folder_;
    std::unique_ptr<MailStore> store_;
    std::unique_ptr<DatabaseQueue> raw_;
};

// Subject and snippet carry the uid, which tells messages apart in results. The two reply headers
// are neighbours of the same type: pass std::nullopt for inReplyTo to give references alone.
inline StoredMessage makeMessage(std::string accountID, std::string mailbox, std::int64_t uid,
                                 std::optional<std::string> messageID, std::optional<Timestamp> date,
                                 std::optional<std::string> inReplyTo = std::nullopt,
                                 std::optional<std::string> references = std::nullopt) {
    StoredMessage message(std::nullopt, std::move(accountID), std::move(mailbox), uid, std::move(messageID),
                          "Subject " + std::to_string(uid), "Sender", "sender@example.org", date,
                          "snippet " + std::to_string(uid), false, false, false, 1000, std::move(inReplyTo),
                          std::nullopt);
    message.references = std::move(references);
    return message;
}

// Counts from the Unix epoch: at(1000) is 00:16:40 UTC on 1 January 1970.
inline Timestamp at(std::int64_t seconds) {
    return Timestamp(std::chrono::seconds(seconds));
}

} // namespace tolvex::test
