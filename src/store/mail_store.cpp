#include "store/mail_store.h"

#include "store/sql/database_migrator.h"
#include "store/sql/database_queue.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_schema.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tolvex {

MailStore::MailStore(const std::string& path, const Bytes& key) {
    dbQueue = std::make_unique<DatabaseQueue>(EncryptedConnection::open(path, key));
    DatabaseMigrator(MailSchema::migrations()).migrate(*dbQueue);
}

MailStore::~MailStore() = default;

Bytes MailStore::generateKey() {
    Bytes key(EncryptedConnection::kKeyLength);
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        throw std::runtime_error("The secure random source could not make a database key");
    return key;
}

} // namespace tolvex
