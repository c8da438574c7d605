/*
 * Keeps a list of sender addresses and answers whether an address is on it. Adding, removing and
 * looking up all lowercase the address first, so they agree whatever the letter case, and the
 * listing returns the lowercase form.
 */
#include "store/sql/database_queue.h"
#include "store/text/lower_casing.h"
#include "store/mail_store.h"

namespace tolvex {

void MailStore::addImageSender(const std::string& address) {
    dbQueue->write([&](SQLConnection& db) {
        // On a key conflict the old row is replaced, so addedAt becomes the time of the latest
        // add.
        db.execute("INSERT OR REPLACE INTO image_sender (address, addedAt) VALUES (?, ?)",
                   LowerCasing::lower(address), currentTimestamp());
    });
}

void MailStore::removeImageSender(const std::string& address) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("DELETE FROM image_sender WHERE address = ?", LowerCasing::lower(address));
    });
}

bool MailStore::isImageSender(const std::string& address) {
    return dbQueue->read([&](SQLConnection& db) {
        return db
            .fetchOne<std::int64_t>("SELECT 1 FROM image_sender WHERE address = ?",
                                    LowerCasing::lower(address))
            .has_value();
    });
}

std::vector<std::string> MailStore::fetchImageSenders() {
    return dbQueue->read([](SQLConnection& db) {
        return db.fetchAll<std::string>("SELECT address FROM image_sender ORDER BY address");
    });
}

} // namespace tolvex
