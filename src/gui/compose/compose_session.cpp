/*
 * Turns the window's fields into a message and decides, from closed, sending and changingSender,
 * whether it is saved, held back or dropped. A close runs from windowClosed() through closeWith()
 * to saveThenUpload(); if a send is under way, send() takes up the held message after a refusal.
 * lastSaved moves forward only after a successful write, so it can be compared to skip needless
 * ones.
 */
#include "gui/compose/compose_session.h"

#include "gui/logic/recipient_entry.h"

#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "store/records/draft_record.h"

#include <cstdio>
#include <utility>

namespace tolvex {

std::optional<OutgoingMessage> ComposeSession::currentMessage(const ComposeFields& fields) const {
    if (!message) {
        return std::nullopt;
    }
    // Starts from a copy so that what the fields do not show, such as the sender and the threading
    // data, carries over.
    OutgoingMessage current = *message;
    current.to = RecipientEntry::recipients(fields.to);
    current.cc = RecipientEntry::recipients(fields.cc);
    current.bcc = RecipientEntry::recipients(fields.bcc);
    current.subject = fields.subject;
    current.text = fields.body.plainText();
    current.rich = fields.body.isPlain() ? std::nullopt : std::optional<RichText>(fields.body);
    current.attachments = fields.attachments;
    return current;
}

// The counter `fromChanged` is part of the key so that a change of sender alters it even when no
// field changed.
std::vector<std::string> ComposeSession::autosaveKey(const ComposeFields& fields, int fromChanged) {
    std::string names;
    for (const OutgoingAttachment& attachment : fields.attachments) {
        names += attachment.filename;
    }
    return {fields.to,
            fields.cc,
            fields.bcc,
            fields.subject,
            fields.body.html(),
            names,
            std::to_string(fromChanged)};
}

// Static, with the session passed as a shared_ptr: the coroutine's own copy keeps the session
// alive across co_await after the window has let go of it.
Task<void> ComposeSession::saveIfChanged(std::shared_ptr<ComposeSession> session,
                                         std::optional<OutgoingMessage> current) {
    if (session->closed || !current || (session->lastSaved && *session->lastSaved == *current)) {
        co_return;
    }
    const bool saved = co_await AppModel::saveDraftRecord(session->model, session->draftID, *current);
    if (saved) {
        session->message = current;
        session->lastSaved = current;
    }
}

Task<void> ComposeSession::saveThenUpload(std::shared_ptr<ComposeSession> session,
                                          std::optional<OutgoingMessage> current) {
    co_await saveIfChanged(session, std::move(current));
    // Reached whether or not a save was needed, so a draft that autosave already stored is still
    // uploaded at the close.
    session->model->uploadDraftToServer(session->draftID);
}

void ComposeSession::windowClosed(std::optional<OutgoingMessage> current) {
    if (closed) {
        return;
    }
    if (sending || changingSender) {
        // Saving now would race the queueing or the move to the other account; the running task
        // finishes the close with this message when it ends.
        heldAtClose = std::move(current);
        return;
    }
    closeWith(std::move(current));
}

void ComposeSession::closeWith(std::optional<OutgoingMessage> current) {
    if (current && model->isBlankDraft(draftID, *current)) {
        // Set before the discard, so that a later save finds the session closed and cannot write
        // the draft again.
        closed = true;
        model->discardDraft(draftID);
        return;
    }
    spawn(model->loop(), saveThenUpload(shared_from_this(), std::move(current)));
}

// Goes straight to the store instead of through the saveDraftRecord() coroutine. A missing store
// or account, or an exception, gives false and leaves lastSaved as it was.
bool ComposeSession::saveBeforeQuit(std::optional<OutgoingMessage> current) {
    if (closed || sending || !current || (lastSaved && *lastSaved == *current)) {
        return false;
    }
    const std::shared_ptr<MailStore> store = model->store.get();
    const std::optional<std::string> accountID = model->draftAccountID(draftID);
    if (!store || !accountID) {
        return false;
    }
    try {
        store->saveDraft(DraftRecord(draftID, *accountID, current->jsonPayload(), std::nullopt));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[tolvex-mail] The draft could not be saved at quit: %s\n", error.what());
        return false;
    }
    message = current;
    lastSaved = current;
    return true;
}

Task<bool> ComposeSession::send(std::shared_ptr<ComposeSession> session, OutgoingMessage current,
                                std::optional<Timestamp> date) {
    session->sending = true;
    bool queued = false;
    if (date) {
        queued = co_await AppModel::scheduleSend(session->model, session->draftID, current, *date);
    } else {
        queued = co_await AppModel::sendDraft(session->model, session->draftID, current);
    }
    // Cleared before the held message is looked at, because the window is no longer waiting for
    // this request. A queued message sets closed instead, and any held copy is not saved.
    session->sending = false;
    if (queued) {
        session->closed = true;
    } else if (std::optional<OutgoingMessage> held = std::exchange(session->heldAtClose, std::nullopt)) {
        session->closeWith(std::move(held));
    }
    co_return queued;
}

} // namespace tolvex
