#include "sync/account_syncer.h"

#include "content/compose_factory.h"
#include "store/mail_store.h"

#include <algorithm>
#include <mutex>

namespace tolvex {
namespace {

// The removal of one server copy, due at once; storing it hides the copy's local row.
PendingChange removalOf(const std::string& accountID, const std::string& folder, std::int64_t uid) {
    return PendingChange(accountID, folder, PendingChange::Kind::expunge, {uid}, std::nullopt,
                         currentTimestamp());
}

} // namespace

std::int64_t AccountSyncer::saveDraft(const OutgoingMessage& message,
                                      std::optional<std::int64_t> existingID) {
    const DraftRecord draft(existingID, accountID_, message.jsonPayload(), std::nullopt);
    return store_->saveDraft(draft).id.value_or(0);
}

std::optional<AccountSyncer::LoadedDraft> AccountSyncer::loadDraft(std::int64_t id) {
    const std::optional<DraftRecord> draft = store_->fetchDraft(id);
    if (!draft)
        return std::nullopt;
    return LoadedDraft{OutgoingMessage::fromJsonPayload(draft->payload), draft->note};
}

std::int64_t AccountSyncer::openServerDraft(const std::string& mailbox, std::int64_t uid,
                                            const MailAddress& from) {
    if (const std::optional<DraftRecord> linked = store_->fetchDraftByServerCopy(accountID_, mailbox, uid))
        return linked->id.value_or(0);
    const StoredBody body = fetchBody(mailbox, uid);
    const OutgoingMessage message = ComposeFactory::messageFromRaw(body.raw, from);
    const std::int64_t id = saveDraft(message);
    store_->setDraftServerCopy(id, mailbox, uid);
    return id;
}

void AccountSyncer::removeServerDraftCopy(std::int64_t draftID) {
    const std::lock_guard guard(draftLinkMutex_);
    const std::optional<DraftRecord> draft = store_->fetchDraft(draftID);
    if (!draft || !draft->serverFolder || !draft->serverUID)
        return;
    store_->enqueueChange(removalOf(accountID_, *draft->serverFolder, *draft->serverUID));
    store_->setDraftServerCopy(draftID, std::nullopt, std::nullopt);
}

void AccountSyncer::moveDraftToAccount(std::int64_t draftID, const std::string& accountID) {
    const std::lock_guard guard(draftLinkMutex_);
    removeServerDraftCopy(draftID);
    store_->moveDraftToAccount(draftID, accountID);
}

void AccountSyncer::deleteDraft(std::int64_t draftID) {
    const std::lock_guard guard(draftLinkMutex_);
    removeServerDraftCopy(draftID);
    store_->deleteDraft(draftID);
}

void AccountSyncer::uploadDraft(std::int64_t draftID) {
    // Another account's draft never goes to this account's server.
    const std::optional<DraftRecord> before = store_->fetchDraft(draftID);
    if (!before || before->accountID != accountID_)
        return;
    const std::vector<StoredFolder> folders = store_->fetchFolders(accountID_);
    const auto drafts = std::find_if(folders.begin(), folders.end(),
                                     [](const StoredFolder& folder) { return folder.role == "drafts"; });
    if (drafts == folders.end())
        return;
    if (!session_->supportsUIDPlus())
        return;
    const OutgoingMessage message = OutgoingMessage::fromJsonPayload(before->payload);
    const std::string folder = drafts->name;

    const std::optional<std::uint32_t> newUID =
        exclusive(false, [&] { return session_->appendDraft(message, folder); });
    if (!newUID)
        return;

    // Another upload, a delete or a move may have run while the append waited: only a draft that is
    // still as it was takes the new copy; otherwise the new copy goes again. The check and the link
    // change are one step for every other draft operation of this syncer.
    const std::lock_guard guard(draftLinkMutex_);
    const std::optional<DraftRecord> after = store_->fetchDraft(draftID);
    const bool unchanged = after && after->accountID == accountID_ &&
                           after->serverFolder == before->serverFolder &&
                           after->serverUID == before->serverUID;
    if (!unchanged) {
        store_->enqueueChange(removalOf(accountID_, folder, *newUID));
        return;
    }
    if (before->serverFolder && before->serverUID)
        store_->enqueueChange(removalOf(accountID_, *before->serverFolder, *before->serverUID));
    store_->setDraftServerCopy(draftID, folder, static_cast<std::int64_t>(*newUID));
}

} // namespace tolvex
