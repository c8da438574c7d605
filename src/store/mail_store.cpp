/*
 * Opens the encrypted database, migrates it, then attaches a write journal and a log checkpointer
 * to the one connection that the queue hands out. Damage reports come from an object the queue
 * shares with the checkpointer.
 */
#include "store/mail_store.h"

#include "store/codec/encrypted_connection.h"
#include "store/codec/wal_checkpointer.h"
#include "store/mail_schema.h"
#include "store/sql/database_migrator.h"
#include "store/sql/database_queue.h"
#include "store/text/trigram_sample.h"
#include "store/write_journal.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tolvex {

MailStore::MailStore(const std::string& path, const Bytes& key) {
    dbQueue = std::make_unique<DatabaseQueue>(EncryptedConnection::open(path, key));
    // Migrations finish before the journal hooks the connection, so their writes pass it by.
    DatabaseMigrator(MailSchema::migrations()).migrate(*dbQueue);
    dbQueue->withConnection(
        [&](SQLConnection& connection) { journal = std::make_unique<WriteJournal>(connection.handle()); });
    // Log copies run beside the queue, so that no operation waits for one. Without a second connection
    // the commits copy the log themselves, as any connection does.
    dbQueue->withConnection([&](SQLConnection& connection) {
        try {
            checkpointer = std::make_unique<WALCheckpointer>(
                connection, path, key, EncryptedConnection::kAutoCheckpointPages, dbQueue->damage());
        } catch (const std::exception&) {
            // The assignment never ran, so the pointer is null already; the store opens without a
            // checkpointer.
            checkpointer.reset();
        }
    });
}

MailStore::~MailStore() {
    // Waits its turn in the queue, so the checkpointer goes while no operation is using the
    // connection.
    dbQueue->withConnection([this](SQLConnection&) { checkpointer.reset(); });
}

std::optional<std::string> MailStore::damage() const {
    return dbQueue->damage()->message();
}

void MailStore::onDamage(std::function<void(const std::string&)> observer) {
    dbQueue->damage()->observe(std::move(observer));
}

Bytes MailStore::generateKey() {
    Bytes key(EncryptedConnection::kKeyLength);
    // RAND_bytes reports failure as 0 or -1, so only 1 means the key was filled.
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        throw std::runtime_error("The secure random source could not make a database key");
    return key;
}

} // namespace tolvex
