/*
 * Stores message bodies and, in the same write, the columns of message that go with them. An error
 * in a single save reaches the caller, whereas saveBodies puts each body in a savepoint, so that
 * one failure leaves its neighbours stored. Both go through writeBody, which shrinks the
 * connection's page cache for the time of a large write.
 */
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/sql/database_queue.h"

#include <string>

namespace tolvex {

namespace {

// Bodies larger than this are written through a small page cache, so that their pages do not stay
// in memory next to the body itself.
constexpr std::size_t kLargeBodyBytes = 1024 * 1024;
constexpr int kLargeBodyCacheKibibytes = 2000;

void writeBody(SQLConnection& db, const StoredBody& body) {
    const bool large = body.raw.size() + body.text.value_or("").size() + body.html.value_or("").size() +
                           body.searchText.size() >
                       kLargeBodyBytes;
    // A body of exactly 1048576 bytes still counts as small; one byte more goes through the small
    // cache.
    if (!large) {
        db.upsert("message_body", body, {"messageRowID"});
        return;
    }
    const auto cacheSize = [&db](int kibibytes) {
        // A negative cache_size is a size in KiB; a positive one would be a number of pages.
        db.executeScript("PRAGMA cache_size = -" + std::to_string(kibibytes));
    };
    cacheSize(kLargeBodyCacheKibibytes);
    try {
        db.upsert("message_body", body, {"messageRowID"});
    } catch (...) {
        // Restored on this path as well, since the setting belongs to the connection and would
        // otherwise stay small for the statements that follow.
        cacheSize(EncryptedConnection::kPageCacheKibibytes);
        throw;
    }
    cacheSize(EncryptedConnection::kPageCacheKibibytes);
}

} // namespace

// Leaves snippet and senderVerified as they are, unlike the overload below.
void MailStore::saveBody(const StoredBody& body) {
    dbQueue->write([&](SQLConnection& db) {
        writeBody(db, body);
        db.execute("UPDATE message SET hasAttachment = ? WHERE id = ?", !body.attachmentNames.empty(),
                   body.messageRowID);
    });
}

void MailStore::saveBody(const StoredBody& body, const std::string& snippet, bool senderVerified) {
    dbQueue->write([&](SQLConnection& db) {
        writeBody(db, body);
        db.execute("UPDATE message SET hasAttachment = ?, snippet = ?, senderVerified = ? WHERE id = ?",
                   !body.attachmentNames.empty(), snippet, senderVerified, body.messageRowID);
    });
}

std::vector<std::exception_ptr> MailStore::saveBodies(const std::vector<BodyWithSnippet>& bodies) {
    // Lines up with bodies by index, a null pointer meaning stored. If the second of three throws,
    // the result is null, error, null.
    std::vector<std::exception_ptr> failures(bodies.size());
    if (bodies.empty())
        return failures;
    dbQueue->write([&](SQLConnection& db) {
        for (std::size_t index = 0; index < bodies.size(); ++index) {
            const BodyWithSnippet& entry = bodies[index];
            db.executeScript("SAVEPOINT body");
            try {
                writeBody(db, entry.body);
                db.execute(
                    "UPDATE message SET hasAttachment = ?, snippet = ?, senderVerified = ? WHERE id = ?",
                    !entry.body.attachmentNames.empty(), entry.snippet, entry.senderVerified,
                    entry.body.messageRowID);
            } catch (...) {
                failures[index] = std::current_exception();
                // ROLLBACK TO undoes the work but leaves the savepoint open, so the RELEASE below
                // is needed on both paths; without it the savepoints would nest deeper with each
                // body. An error from the savepoint statements themselves is not collected and
                // leaves the whole call.
                db.executeScript("ROLLBACK TO body");
            }
            db.executeScript("RELEASE body");
        }
    });
    return failures;
}

std::optional<StoredBody> MailStore::fetchBody(std::int64_t messageRowID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<StoredBody>("SELECT * FROM message_body WHERE messageRowID = ?", messageRowID);
    });
}

} // namespace tolvex
