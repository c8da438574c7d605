// Local drafts: creating, loading, saving, uploading and discarding them.
#include "app/app_model.h"
#include "content/mailto_link.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/session/offline_imap_session.h"

#include <exception>

namespace tolvex {

namespace {

// Builds new messages, replies and forwards, and keeps them as drafts in the local store with an
// optional copy on the server. A message is first put together from an account, its signature and,
// for a reply or forward, the body of the selected message; it is then stored or handed to the
// caller. Store and syncer work mostly runs on the executor, and the draft lists are reloaded
// after a successful write. Creating and discarding work without a connection through an offline
// syncer, while uploading and opening a server draft need a connected one. Coroutines take the
// model as a shared pointer, which keeps it alive across their awaits.
constexpr int offlineInitialWindow = 200;

void reportError(AppModel& model, const std::exception& error) {
    model.lastError = std::string(error.what());
    model.status = "Error";
}

// The account of a new message with the syncer that reads its source and stores it: offline, a draft
// is still written to the store, and a reply reads the stored body.
struct NewMessageAccount {
    AccountConfig account;
    std::shared_ptr<AccountSyncer> syncer;
};

// Gives both account and syncer or nothing, so callers have one check to make. The syncer is
// missing only when the account is not connected and no store is open.
std::optional<NewMessageAccount> newMessageAccount(const AppModel& model) {
    std::optional<AccountConfig> account = model.accountForNewMessage();
    if (!account) {
        return std::nullopt;
    }
    std::shared_ptr<AccountSyncer> syncer = model.syncerOrOffline(account->email);
    if (!syncer) {
        return std::nullopt;
    }
    return NewMessageAccount{std::move(*account), std::move(syncer)};
}

// A new message, or the reply or forward of the selected message.
struct NewMessage {
    OutgoingMessage message;
    AccountConfig account;
    std::shared_ptr<AccountSyncer> syncer;
};

// Starts from an empty draft and, when a kind is given, replaces it with one made from the
// selected message. Nothing is stored here. A missing account or selection ends it quietly; a
// failed fetch is reported first.
Task<std::optional<NewMessage>> buildNewMessage(std::shared_ptr<AppModel> model,
                                                std::optional<ComposeFactory::Kind> kind) {
    const std::optional<NewMessageAccount> chosen = newMessageAccount(*model);
    if (!chosen) {
        co_return std::nullopt;
    }
    // Points into chosen, which lives in the coroutine's frame, so it stays valid across the await
    // below.
    const AccountConfig* const account = &chosen->account;
    const std::shared_ptr<AccountSyncer> syncer = chosen->syncer;
    const std::optional<std::string> signature = model->signatureOf(account->email);
    OutgoingMessage message = ComposeFactory::newDraft(AppModel::accountSender(*account), signature);
    if (kind) {
        // No await lies between choosing the account and this read, so the message belongs to the
        // account whose syncer fetches it. Mailbox and UID are then copied, and a selection
        // changed during the fetch has no effect.
        const std::optional<StoredMessage> selected = model->selectedMessage();
        if (!selected) {
            co_return std::nullopt;
        }
        try {
            auto fetch = [syncer, mailbox = selected->mailbox, uid = selected->uid] {
                return syncer->fetchBody(mailbox, uid);
            };
            const StoredBody body = co_await onExecutor(std::move(fetch));
            message = ComposeFactory::makeDraft(*kind, body.raw, account->ownAddresses(), signature,
                                                AppModel::quotableText);
        } catch (const std::exception& error) {
            reportError(*model, error);
            co_return std::nullopt;
        }
    }
    NewMessage built{std::move(message), *account, syncer};
    co_return built;
}

// Stores the message as a new draft; its id, or nothing after reporting the failure.
Task<std::optional<std::int64_t>> storeNewDraft(std::shared_ptr<AppModel> model,
                                                std::shared_ptr<AccountSyncer> syncer,
                                                OutgoingMessage message) {
    std::optional<std::int64_t> id;
    try {
        auto save = [syncer, message] { return syncer->saveDraft(message); };
        const std::int64_t saved = co_await onExecutor(std::move(save));
        id = saved;
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return std::nullopt;
    }
    // Reloaded before the id is returned, so the caller finds the draft already in the lists.
    model->reloadDraftsAndScheduled();
    co_return id;
}

// A failure sets the status but not lastError, because the draft is still in the local store and
// nothing is lost.
Task<void> uploadTask(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                      std::int64_t draftID) {
    bool uploaded = false;
    try {
        auto upload = [syncer, draftID] { syncer->uploadDraft(draftID); };
        co_await onExecutor(std::move(upload));
        uploaded = true;
    } catch (const std::exception&) {
        model->status = "Draft kept on this computer; could not save it to the server";
    }
    if (uploaded) {
        // Removes the copy the upload replaced.
        model->startDelayedAccountTask(syncer->accountID(), 0, AppModel::AccountWork::commitChanges);
    }
}

// The lists are reloaded and the commit started only after the delete went through; on failure the
// error is reported and both are left as they were.
Task<void> discardTask(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                       std::int64_t draftID) {
    try {
        auto remove = [syncer, draftID] { syncer->deleteDraft(draftID); };
        co_await onExecutor(std::move(remove));
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return;
    }
    model->reloadDraftsAndScheduled();
    model->startDelayedAccountTask(syncer->accountID(), 0, AppModel::AccountWork::commitChanges);
}

} // namespace

// Passed to ComposeFactory::makeDraft as a callback. A conversion error becomes an empty result
// here; thrown further, it would reach the catch in buildNewMessage and cost the user the whole
// reply.
std::optional<std::string> AppModel::quotableText(const std::string& html) {
    try {
        return MailHTMLPipeline::plainText(html);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// No open store, a failed read and no saved signature all look the same to the caller, so a
// message can still be written without one.
std::optional<std::string> AppModel::signatureOf(const std::string& accountID) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return std::nullopt;
    }
    try {
        return handle->fetchSignature(accountID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Tries the selected message, then the selected folder, then the first account. With a message of
// the second account selected in the joint inbox, the second account is used; with no message
// selected there, the first. Once a message or folder decides, there is no fall back to a later
// choice, even if its account is not found.
std::optional<AccountConfig> AppModel::accountForNewMessage() const {
    if (const std::optional<StoredMessage> selected = selectedMessage()) {
        return findAccount(selected->accountID);
    }
    const std::optional<FolderRef> folder = selectedFolder.get();
    // The joint inbox spans several accounts and names none, so it falls through to the first
    // account.
    if (folder && folder->isFolder()) {
        return findAccount(folder->account);
    }
    if (accounts->empty()) {
        return std::nullopt;
    }
    return accounts->front();
}

Task<std::optional<std::int64_t>> AppModel::createDraft(std::shared_ptr<AppModel> model,
                                                        std::optional<ComposeFactory::Kind> kind) {
    std::optional<NewMessage> built = co_await buildNewMessage(model, kind);
    if (!built) {
        co_return std::nullopt;
    }
    const std::optional<std::int64_t> id = co_await storeNewDraft(model, built->syncer, built->message);
    co_return id;
}

// Same message as createDraft would build, but no row is written; the caller gets the account's
// address along with it.
Task<std::optional<AppModel::Prefilled>> AppModel::prefillMessage(std::shared_ptr<AppModel> model,
                                                                  std::optional<ComposeFactory::Kind> kind) {
    std::optional<NewMessage> built = co_await buildNewMessage(model, kind);
    if (!built) {
        co_return std::nullopt;
    }
    Prefilled prefilled{std::move(built->message), built->account.email};
    co_return prefilled;
}

// The selection matters here only for choosing the account. A link that cannot be turned into a
// message gives nothing, and no draft is stored.
Task<std::optional<std::int64_t>> AppModel::draftFromMailto(std::shared_ptr<AppModel> model,
                                                            std::string url) {
    const std::optional<NewMessageAccount> chosen = newMessageAccount(*model);
    if (!chosen) {
        co_return std::nullopt;
    }
    std::optional<OutgoingMessage> message =
        MailtoLink::draft(url, accountSender(chosen->account), model->signatureOf(chosen->account.email));
    if (!message) {
        co_return std::nullopt;
    }
    const std::optional<std::int64_t> id = co_await storeNewDraft(model, chosen->syncer, std::move(*message));
    co_return id;
}

bool AppModel::selectionIsDraft() const {
    const std::optional<StoredMessage> selected = selectedMessage();
    if (!selected) {
        return false;
    }
    // Folder roles come from the account's runtime, so for an account that is not connected the
    // answer is false even if the message lies in its drafts folder.
    const auto runtime = runtimes->find(selected->accountID);
    return runtime != runtimes->end() && runtime->second->folderRole(selected->mailbox) == "drafts";
}

Task<std::optional<std::int64_t>> AppModel::editOpenDraft(std::shared_ptr<AppModel> model) {
    if (!model->selectionIsDraft()) {
        co_return std::nullopt;
    }
    // Safe to dereference because selectionIsDraft has just found a selection and nothing is
    // awaited in between.
    const StoredMessage selected = *model->selectedMessage();
    const std::optional<AccountConfig> account = model->findAccount(selected.accountID);
    // Asks for the connected syncer, with no offline fallback as in createDraft.
    const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(selected.accountID);
    if (!account || !syncer) {
        co_return std::nullopt;
    }
    std::optional<std::int64_t> id;
    try {
        auto open = [syncer, mailbox = selected.mailbox, uid = selected.uid, from = accountSender(*account)] {
            return syncer->openServerDraft(mailbox, uid, from);
        };
        const std::int64_t opened = co_await onExecutor(std::move(open));
        id = opened;
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return std::nullopt;
    }
    model->reloadDraftsAndScheduled();
    co_return id;
}

// Reads the store directly, without the executor. A missing row, a failed read and a payload that
// does not parse all give nothing, and no error is reported.
Task<std::optional<AccountSyncer::LoadedDraft>> AppModel::loadDraft(std::shared_ptr<AppModel> model,
                                                                    std::int64_t draftID) {
    const std::shared_ptr<MailStore> handle = model->store.get();
    if (!handle) {
        co_return std::nullopt;
    }
    try {
        const std::optional<DraftRecord> record = handle->fetchDraft(draftID);
        if (!record) {
            co_return std::nullopt;
        }
        AccountSyncer::LoadedDraft loaded{OutgoingMessage::fromJsonPayload(record->payload), record->note};
        co_return loaded;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// A failed read falls through to the same empty result as a missing row, so callers treat the
// draft as unknown.
std::optional<std::string> AppModel::draftAccountID(std::int64_t draftID) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return std::nullopt;
    }
    try {
        if (const std::optional<DraftRecord> record = handle->fetchDraft(draftID)) {
            return record->accountID;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

Task<bool> AppModel::saveDraftRecord(std::shared_ptr<AppModel> model, std::int64_t draftID,
                                     OutgoingMessage message) {
    const std::shared_ptr<MailStore> handle = model->store.get();
    // The account comes from the stored row, not from the caller. If the row is already gone, the
    // save ends here with false instead of writing the draft anew.
    const std::optional<std::string> accountID = model->draftAccountID(draftID);
    if (!handle || !accountID) {
        co_return false;
    }
    try {
        // The store keeps the row's account, note and server link; only the message and time change.
        auto save = [handle, record = DraftRecord(draftID, *accountID, message.jsonPayload(), std::nullopt)] {
            return handle->saveDraft(record);
        };
        const DraftRecord saved = co_await onExecutor(std::move(save));
        (void)saved;
    } catch (const std::exception& error) {
        reportError(*model, error);
        co_return false;
    }
    model->reloadDraftsAndScheduled();
    co_return true;
}

// Any doubt counts as not blank: without a store, after a failed read or with no row the answer is
// false, so a draft is not taken for empty merely because it could not be checked.
bool AppModel::isBlankDraft(std::int64_t draftID, const OutgoingMessage& message) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return false;
    }
    std::optional<DraftRecord> record;
    try {
        record = handle->fetchDraft(draftID);
    } catch (const std::exception&) {
        return false;
    }
    // A draft with a server copy is never blank: discarding it would delete that copy.
    if (!record || record->serverFolder || record->serverUID) {
        return false;
    }
    // The signature goes along because new drafts are built with it, and its text alone is not
    // something the user wrote.
    return ComposeFactory::isBlankDraft(message, signatureOf(record->accountID));
}

// Looks at the account's settings, not its connection: a disconnected account with an outgoing
// server still gives true.
bool AppModel::canSendDraft(std::int64_t draftID) const {
    const std::optional<std::string> accountID = draftAccountID(draftID);
    if (!accountID) {
        return false;
    }
    const std::optional<AccountConfig> account = findAccount(*accountID);
    return account && account->smtp.has_value();
}

// Does nothing when the draft or its account is gone or the account is not connected; the draft
// then simply stays local.
void AppModel::uploadDraftToServer(std::int64_t draftID) {
    const std::optional<std::string> accountID = draftAccountID(draftID);
    if (!accountID || !findAccount(*accountID)) {
        return;
    }
    if (const std::shared_ptr<AccountSyncer> syncer = accountSyncer(*accountID)) {
        spawn(loop(), uploadTask(shared_from_this(), syncer, draftID));
    }
}

void AppModel::discardDraft(std::int64_t draftID) {
    const std::optional<std::string> accountID = draftAccountID(draftID);
    if (!accountID) {
        return;
    }
    // The offline fallback lets a draft be discarded without a connection, unlike the upload
    // above.
    if (const std::shared_ptr<AccountSyncer> syncer = syncerOrOffline(*accountID)) {
        spawn(loop(), discardTask(shared_from_this(), syncer, draftID));
    }
}

Task<void> AppModel::saveDraft(std::shared_ptr<AppModel> model, OutgoingMessage message,
                               std::string accountID) {
    const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(accountID);
    if (!syncer) {
        co_return;
    }
    const std::optional<std::int64_t> id = co_await storeNewDraft(model, syncer, std::move(message));
    if (!id) {
        co_return;
    }
    // The upload runs in a task of its own, so the status below speaks of the local save. Should
    // the upload fail, uploadTask replaces that status with its own.
    model->uploadDraftToServer(*id);
    model->status = "Saved as a draft";
}

// Prefers the connected syncer. Otherwise each call builds a new one over the open store with an
// offline session. It is not entered in runtimes, so it lives as long as its callers hold it, and
// a later call picks up the real syncer after a reconnect. Null means no store is open.
std::shared_ptr<AccountSyncer> AppModel::syncerOrOffline(const std::string& accountID) const {
    if (std::shared_ptr<AccountSyncer> syncer = accountSyncer(accountID)) {
        return syncer;
    }
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return nullptr;
    }
    return std::make_shared<AccountSyncer>(accountID, handle, std::make_unique<OfflineIMAPSession>(),
                                           MailHTMLPipeline::standard(), offlineInitialWindow, nullptr,
                                           false);
}

} // namespace tolvex
