/*
 * Stores one logo record per domain, where saving again updates the existing row, and returns
 * those checked at or after a given time. Clearing removes all logos but leaves the verified mark,
 * which lives on the message row.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

namespace tolvex {

void MailStore::saveSenderLogo(const SenderLogo& logo) {
    dbQueue->write([&](SQLConnection& db) { db.upsert("sender_logo", logo, {"domain"}); });
}

std::vector<SenderLogo> MailStore::fetchSenderLogos(Timestamp since) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<SenderLogo>("SELECT * FROM sender_logo WHERE checkedAt >= ?", since);
    });
}

void MailStore::clearSenderLogos() {
    dbQueue->write([](SQLConnection& db) { db.execute("DELETE FROM sender_logo"); });
}

void MailStore::setSenderVerified(std::int64_t id, bool verified) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE message SET senderVerified = ? WHERE id = ?", verified, id);
    });
}

} // namespace tolvex
