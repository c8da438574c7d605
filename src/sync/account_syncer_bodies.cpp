/*
 * Loads message bodies from the server on demand, stores them with a snippet and a sender verdict,
 * and saves batches of prefetched ones. fetchBody answers from the store when it can; otherwise it
 * downloads under the session's exclusive access and passes the raw bytes to storeBody.
 * storeBodies builds a batch first and saves it second, carrying the first failure through both
 * steps. Both paths judge the sender against the receiving server's identifier, which a mutex
 * guards.
 */
#include "privacy/sender_verification.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/stored_body_builder.h"

#include <exception>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tolvex {

void AccountSyncer::setReceivingServer(std::string identifier) {
    const std::lock_guard guard(fieldsMutex_);
    receivingServer_ = std::move(identifier);
}

// Returns a copy made under the lock, so callers can keep using it while setReceivingServer
// replaces the field.
std::string AccountSyncer::receivingServer() const {
    const std::lock_guard guard(fieldsMutex_);
    return receivingServer_;
}

StoredBody AccountSyncer::fetchBody(const std::string& folder, std::int64_t uid) {
    const std::optional<StoredMessage> message = store_->fetchMessageByUID(accountID_, folder, uid);
    if (!message || !message->id)
        throw SyncError::unknownMessage(uid);
    const std::int64_t id = *message->id;
    // A stored body is returned without waiting for the session.
    if (std::optional<StoredBody> body = store_->fetchBody(id))
        return std::move(*body);
    // No server message can carry a UID outside 32 bits.
    if (uid < 0 || uid > std::numeric_limits<std::uint32_t>::max())
        throw SyncError::unknownMessage(uid);

    // The body is stored before the lock passes on, so whoever waited behind this request finds it.
    std::optional<StoredBody> fetched = exclusive(true, [&]() -> std::optional<StoredBody> {
        // Checked again now that this request has its turn: one ahead of it may have stored the
        // same body. The empty result sends the caller back to the store instead of downloading
        // twice.
        if (store_->fetchBody(id))
            return std::nullopt;
        ensureSelectedVerified(folder);
        Bytes raw;
        try {
            raw = session_->rawMessage(static_cast<std::uint32_t>(uid));
        } catch (...) {
            // After a failed fetch the selected folder is no longer taken for granted, so the next
            // request has to establish it again.
            forgetVerifiedSelection();
            throw;
        }
        return storeBody(std::move(raw), id);
    });
    if (fetched)
        return std::move(*fetched);
    // Reached only when the body was found stored inside the exclusive section; if it has gone
    // since, the message counts as unknown.
    std::optional<StoredBody> body = store_->fetchBody(id);
    if (!body)
        throw SyncError::unknownMessage(uid);
    return std::move(*body);
}

StoredBody AccountSyncer::storeBody(Bytes raw, std::int64_t messageRowID) {
    StoredBody body = makeStoredBody(std::move(raw), messageRowID, pipeline_, false);
    const std::string snippet = makeSnippet(body);
    const std::vector<StoredMessage> rows = store_->fetchMessagesByID({messageRowID});
    // Without a message row there is no From address to check, so body and snippet are saved
    // without a verdict.
    if (rows.empty()) {
        store_->saveBody(body);
        store_->setSnippet(messageRowID, snippet);
    } else {
        // Uses body.raw because the raw parameter was moved into the builder above.
        store_->saveBody(
            body, snippet,
            SenderVerification::isVerified(body.raw, rows.front().fromAddress, receivingServer()));
    }
    return body;
}

// One bad body does not stop the rest. If the second of three fails to build, the first and third
// are still saved and then the second's error is thrown, so the count is returned only when
// nothing failed.
int AccountSyncer::storeBodies(std::vector<PrefetchedBody> bodies) {
    std::exception_ptr failure;
    // Runs before saving and shares failure with it, so a build error takes precedence over a
    // later save error.
    const std::vector<BodyWithSnippet> built = buildBodies(std::move(bodies), failure);
    const int stored = saveBuiltBodies(built, failure);
    if (failure)
        std::rethrow_exception(failure);
    return stored;
}

std::vector<BodyWithSnippet> AccountSyncer::buildBodies(std::vector<PrefetchedBody> bodies,
                                                        std::exception_ptr& failure) {
    std::vector<std::int64_t> ids;
    ids.reserve(bodies.size());
    for (const PrefetchedBody& fetched : bodies)
        ids.push_back(fetched.messageRowID);
    // Senders for the whole batch come from one query, keyed by row ID; IDs without a row are
    // simply absent.
    std::map<std::int64_t, std::string> senders;
    for (const StoredMessage& row : store_->fetchMessagesByID(ids)) {
        if (row.id)
            senders[*row.id] = row.fromAddress;
    }
    // Read once, so every body in the batch is judged against the same identifier.
    const std::string server = receivingServer();
    std::vector<BodyWithSnippet> built;
    built.reserve(bodies.size());
    for (PrefetchedBody& fetched : bodies) {
        // The try sits inside the loop so that a body that throws is skipped alone; the result can
        // therefore be shorter than the input.
        try {
            StoredBody body = makeStoredBody(std::move(fetched.raw), fetched.messageRowID, pipeline_, false);
            std::string snippet = makeSnippet(body);
            const auto sender = senders.find(fetched.messageRowID);
            // A body whose row is missing counts as unverified. This must be worked out before
            // body is moved into the list.
            const bool verified =
                sender != senders.end() && SenderVerification::isVerified(body.raw, sender->second, server);
            built.push_back({std::move(body), std::move(snippet), verified});
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    return built;
}

int AccountSyncer::saveBuiltBodies(const std::vector<BodyWithSnippet>& built, std::exception_ptr& failure) {
    int stored = 0;
    // The store reports each save separately: a null entry counts as stored, and only the first
    // error is kept.
    for (const std::exception_ptr& failed : store_->saveBodies(built)) {
        if (!failed)
            ++stored;
        else if (!failure)
            failure = failed;
    }
    return stored;
}

StoredBody AccountSyncer::makeStoredBody(Bytes raw, std::int64_t messageRowID,
                                         const MailHTMLPipeline& pipeline, bool allowRemote) {
    return StoredBodyBuilder::build(std::move(raw), messageRowID, pipeline, allowRemote);
}

std::string AccountSyncer::makeSnippet(const std::optional<std::string>& text,
                                       const std::optional<std::string>& html) {
    return StoredBodyBuilder::snippet(text, html);
}

std::string AccountSyncer::makeSnippet(const StoredBody& body) {
    return StoredBodyBuilder::snippet(body);
}

} // namespace tolvex
