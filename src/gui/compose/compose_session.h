// The draft side of one compose window: the message as loaded or last saved, and the flags that decide
// whether anything may still be saved. Shared by the window and by the tasks that outlive it (the save
// and upload after closing, a send), so that those finish after the window is gone. Qt-free; main thread.
#pragma once

#include "app/app_model.h"
#include "content/outgoing_attachment.h"
#include "content/outgoing_message.h"
#include "content/rich_text.h"
#include "platform/async/task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

// The window's fields as typed, from which its message is built.
struct ComposeFields {
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    RichText body;
    std::vector<OutgoingAttachment> attachments;
};

struct ComposeSession : std::enable_shared_from_this<ComposeSession> {
    ComposeSession(std::shared_ptr<AppModel> model, std::int64_t draftID)
        : model(std::move(model)), draftID(draftID) {}

    const std::shared_ptr<AppModel> model;
    const std::int64_t draftID;
    // The draft as loaded or last saved by this window: from, In-Reply-To, references and Message-ID.
    std::optional<OutgoingMessage> message;
    std::optional<OutgoingMessage> lastSaved;
    std::optional<std::string> note;
    // The load has answered (with or without a draft).
    bool loadAnswered = false;
    // A send or schedule request runs.
    bool sending = false;
    // Sent, scheduled or discarded: nothing may be saved any more. Never returns to false.
    bool closed = false;
    // A sender change runs: autosave waits and the From menu is off.
    bool changingSender = false;
    // The window closed while a send or a sender change ran, holding this message; that task finishes
    // the close with it (a refused send, a sender change).
    std::optional<OutgoingMessage> heldAtClose;

    // The message of the fields: a copy of `message` with the recipients, subject, body and attachments
    // replaced; the rich text is kept only when it is not plain. None while nothing is loaded.
    std::optional<OutgoingMessage> currentMessage(const ComposeFields& fields) const;
    // The seven texts whose change restarts the autosave timer.
    static std::vector<std::string> autosaveKey(const ComposeFields& fields, int fromChanged);

    // Stores `current` unless the window is done, nothing is loaded, or it equals what was stored last;
    // a refused save keeps `lastSaved`, so the next change or the close tries again.
    static Task<void> saveIfChanged(std::shared_ptr<ComposeSession> session,
                                    std::optional<OutgoingMessage> current);
    // The close's save, then the upload to the account's Drafts folder.
    static Task<void> saveThenUpload(std::shared_ptr<ComposeSession> session,
                                     std::optional<OutgoingMessage> current);
    // The closing steps: nothing once closed; while a send or a sender change runs only keeps the
    // message for that task; otherwise closeWith.
    void windowClosed(std::optional<OutgoingMessage> current);
    // Deletes a blank draft, else starts saveThenUpload.
    void closeWith(std::optional<OutgoingMessage> current);
    // Writes `current` into the draft at once, on this thread, for an app that is quitting (its loop
    // runs no more tasks); the upload waits for the next close. False when nothing was written.
    bool saveBeforeQuit(std::optional<OutgoingMessage> current);
    // Sends now (no date) or at the date; true when the model queued it. On a refusal after the window
    // closed meanwhile, saves and uploads the message the window held.
    static Task<bool> send(std::shared_ptr<ComposeSession> session, OutgoingMessage current,
                           std::optional<Timestamp> date);
};

} // namespace tolvex
