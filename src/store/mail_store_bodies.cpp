#include "store/mail_store.h"
#include "store/sql/database_queue.h"

namespace tolvex {

void MailStore::saveBody(const StoredBody& body) {
    dbQueue->write([&](SQLConnection& db) {
        db.upsert("message_body", body, {"messageRowID"});
        db.execute("UPDATE message SET hasAttachment = ? WHERE id = ?", !body.attachmentNames.empty(),
                   body.messageRowID);
    });
}

void MailStore::saveBody(const StoredBody& body, const std::string& snippet, bool senderVerified) {
    dbQueue->write([&](SQLConnection& db) {
        db.upsert("message_body", body, {"messageRowID"});
        db.execute("UPDATE message SET hasAttachment = ?, snippet = ?, senderVerified = ? WHERE id = ?",
                   !body.attachmentNames.empty(), snippet, senderVerified, body.messageRowID);
    });
}

std::optional<StoredBody> MailStore::fetchBody(std::int64_t messageRowID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<StoredBody>("SELECT * FROM message_body WHERE messageRowID = ?", messageRowID);
    });
}

} // namespace tolvex
