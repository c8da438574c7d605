// Quick actions on the selection: filing senders under a tab, leaving To Reply and Waiting, and the
// reader's one-line reply.
#include "app/app_model.h"

#include "content/compose_factory.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

namespace tolvex {

// Acts on the selected rows through the store or, for a reply, through the account syncers. Filing
// first gathers the distinct lower-cased addresses, so two messages from one sender lead to one
// store call; leaving the reply lists works by conversation. Both then reload the message list.
// The inline reply is a coroutine that fetches the original body, builds a draft, queues it, then
// offers the undo and starts the delayed flush. That order is needed because the offer carries the
// ticket that queueing returns.
void AppModel::moveSendersToTab(MailCategory category) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return;
    }
    std::set<std::string> senders;
    for (const StoredMessage& message : selectedMessages()) {
        if (!isFromMe(message)) {
            senders.insert(lowercasedASCII(message.fromAddress));
        }
    }
    for (const std::string& address : senders) {
        try {
            handle->setSenderCategory(address, category);
        } catch (...) {
            // A failed write returns before the selection is cleared, so the rows stay selected
            // and the action can be repeated.
            showFailure(std::current_exception(), "The sender could not be moved.");
            return;
        }
    }
    const std::string tab = capitalized(std::string(toRaw(category)));
    status = senders.size() == 1 ? "Mail from " + *senders.begin() + " goes to " + tab
                                 : std::to_string(senders.size()) + " senders go to " + tab;
    selection = {};
    reloadMessageList(true);
}

void AppModel::dismissFromReplyLists() {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        return;
    }
    for (const StoredMessage& message : selectedMessages()) {
        if (!message.threadID) {
            continue;
        }
        try {
            const std::vector<StoredMessage> thread =
                handle->fetchThreadMessages(message.accountID, *message.threadID);
            // The id handed over is that of the last row of the fetched thread, which differs from
            // the selected row when an earlier message was selected. An empty thread or a last row
            // without an id is passed over.
            if (!thread.empty() && thread.back().id) {
                handle->dismissReply(message.accountID, *message.threadID, *thread.back().id);
            }
        } catch (...) {
            showFailure(std::current_exception(), "The conversation could not be removed.");
            return;
        }
    }
    const std::optional<FolderRef>& shown = selectedFolder.get();
    const bool waitingShown = shown && shown->kind == FolderRef::Kind::waiting;
    status = waitingShown ? "Removed from Waiting" : "Removed from To Reply";
    // Outside these two lists the selection is kept.
    if (shown && (shown->kind == FolderRef::Kind::toReply || waitingShown)) {
        selection = {};
    }
    reloadMessageList(true);
    refreshSmartMailboxCounts();
}

Task<bool> AppModel::sendInlineReply(std::shared_ptr<AppModel> model, std::string text,
                                     std::optional<std::string> accountID) {
    // This copy fixes which message is answered, even if the selection changes during the waits
    // below. `model` is held strongly to the end, so it outlives both waits.
    const std::optional<StoredMessage> message = model->selectedMessage();
    if (!message) {
        co_return false;
    }
    const std::string sendingID = accountID.value_or(message->accountID);
    const std::optional<AccountConfig> sending = model->findAccount(sendingID);
    const std::shared_ptr<AccountSyncer> sendingSyncer = model->accountSyncer(sendingID);
    // The body comes from the account that holds the message and the reply leaves through the
    // sending one; they differ when accountID names another account.
    const std::shared_ptr<AccountSyncer> messageSyncer = model->accountSyncer(message->accountID);
    if (!sending || !sendingSyncer || !messageSyncer) {
        co_return false;
    }
    auto fetch = [messageSyncer, mailbox = message->mailbox, uid = message->uid] {
        return messageSyncer->fetchBody(mailbox, uid);
    };
    std::optional<StoredBody> body;
    std::exception_ptr failure;
    try {
        body = co_await onExecutor(std::move(fetch));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        model->showFailure(failure, "The message could not be loaded.");
        co_return false;
    }
    std::optional<std::string> signature;
    if (const std::shared_ptr<MailStore> handle = model->store.get()) {
        try {
            signature = handle->fetchSignature(sending->email);
        } catch (const std::exception&) {
            signature.reset();
        }
    }
    OutgoingMessage draft;
    try {
        draft = ComposeFactory::makeDraft(ComposeFactory::Kind::reply, body->raw, sending->ownAddresses(),
                                          signature, quotableText);
    } catch (...) {
        model->showFailure(std::current_exception(), "The reply could not be written.");
        co_return false;
    }
    // The typed text goes in front of what makeDraft put into the draft.
    draft.text = text + draft.text;
    auto enqueue = [sendingSyncer, draft] { return sendingSyncer->enqueueSend(draft, std::nullopt, 10.0); };
    std::optional<SendTicket> ticket;
    try {
        ticket = co_await onExecutor(std::move(enqueue));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        model->showFailure(failure, "The reply could not be queued.");
        co_return false;
    }
    UndoOffer offer;
    offer.id = newOfferID();
    offer.label =
        "Sending reply to " + (message->fromName.empty() ? message->fromAddress : message->fromName);
    offer.target.kind = UndoOffer::Target::Kind::send;
    offer.target.send = *ticket;
    offer.target.accountID = sending->email;
    model->undoOffer = std::move(offer);
    // The delay of 10.5 is a little more than the 10.0 given to enqueueSend, so change the two
    // together.
    model->startDelayedAccountTask(sending->email, 10.5, AccountWork::flushOutbox);
    co_return true;
}

} // namespace tolvex
