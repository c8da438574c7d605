/*
 * Passes the reader's commands on to the application model, and does nothing once that model is
 * gone. Most commands are a single call on the model; replying and editing a draft have to wait
 * for a result, so they are spawned as coroutines on the model's loop. Those open the compose
 * window when a draft ID arrives.
 */
#include "gui/reader/model_reader_actions.h"

#include "app/app_model.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"

#include <utility>

namespace tolvex {

// The model is held weakly, so the reader's widgets, which share this object, do not keep it
// alive.
ModelReaderActions::ModelReaderActions(std::weak_ptr<AppModel> model, OpenWindow openWindow)
    : model_(std::move(model)), openWindow_(std::move(openWindow)) {}

void ModelReaderActions::archive() {
    // The lock holds the model for the length of the call; the commands below follow the same
    // pattern.
    if (const auto model = model_.lock()) {
        model->perform(MailAction::archive());
    }
}

void ModelReaderActions::deleteSelection() {
    if (const auto model = model_.lock()) {
        model->deleteSelection();
    }
}

void ModelReaderActions::toggleFlag() {
    if (const auto model = model_.lock()) {
        model->toggleFlag();
    }
}

void ModelReaderActions::toggleRead() {
    if (const auto model = model_.lock()) {
        model->toggleRead();
    }
}

void ModelReaderActions::copyOpenMessageCode() {
    if (const auto model = model_.lock()) {
        model->copyOpenMessageCode();
    }
}

void ModelReaderActions::loadImagesOnce() {
    if (const auto model = model_.lock()) {
        model->loadImagesOnce();
    }
}

void ModelReaderActions::alwaysLoadImagesFromSender() {
    if (const auto model = model_.lock()) {
        model->alwaysLoadImagesFromSender();
    }
}

// Takes the address from the caller, as the images menu passes the sender it was built for, while
// alwaysLoadImagesFromSender() leaves the sender to the model.
void ModelReaderActions::forgetImageSender(const std::string& address) {
    if (const auto model = model_.lock()) {
        model->forgetImageSender(address);
    }
}

void ModelReaderActions::dismissFromReplyLists() {
    if (const auto model = model_.lock()) {
        model->dismissFromReplyLists();
    }
}

void ModelReaderActions::moveSendersToTab(MailCategory category) {
    if (const auto model = model_.lock()) {
        model->moveSendersToTab(category);
    }
}

void ModelReaderActions::unsubscribe() {
    if (const auto model = model_.lock()) {
        model->unsubscribe();
    }
}

void ModelReaderActions::answerInvite(CalendarInvite::Answer answer) {
    if (const auto model = model_.lock()) {
        model->answerInvite(answer);
    }
}

void ModelReaderActions::openInvitationFile() {
    if (const auto model = model_.lock()) {
        model->openInvitationFile();
    }
}

void ModelReaderActions::snooze(Timestamp until, const std::string& label) {
    if (const auto model = model_.lock()) {
        model->snooze(until, label);
    }
}

void ModelReaderActions::reply(ComposeFactory::Kind kind) {
    if (const auto model = model_.lock()) {
        // The task gets its own copies of the model pointer and the callback, so it can outlive
        // this object.
        spawn(model->loop(), replyTask(model, openWindow_, kind));
    }
}

void ModelReaderActions::editOpenDraft() {
    if (const auto model = model_.lock()) {
        spawn(model->loop(), editDraftTask(model, openWindow_));
    }
}

void ModelReaderActions::clearSelection() {
    if (const auto model = model_.lock()) {
        // Assigns an empty set, which replaces the whole selection at once.
        model->selection = std::set<std::int64_t>{};
    }
}

// Static and with parameters by value, because they are kept in the coroutine frame across the
// wait; a reference or `this` could dangle by the time it resumes. The shared pointer keeps the
// model alive until the task ends.
Task<void> ModelReaderActions::replyTask(std::shared_ptr<AppModel> model, OpenWindow openWindow,
                                         ComposeFactory::Kind kind) {
    const std::optional<ComposeFactory::Kind> wanted = kind;
    const std::optional<std::int64_t> draftID = co_await AppModel::createDraft(model, wanted);
    // Without a draft, or without a callback, no window opens and nothing is reported from here.
    if (draftID && openWindow) {
        openWindow(QStringLiteral("compose"), *draftID);
    }
}

// Works as replyTask() does, but asks the model for the open draft instead of creating a new one.
Task<void> ModelReaderActions::editDraftTask(std::shared_ptr<AppModel> model, OpenWindow openWindow) {
    const std::optional<std::int64_t> draftID = co_await AppModel::editOpenDraft(model);
    if (draftID && openWindow) {
        openWindow(QStringLiteral("compose"), *draftID);
    }
}

} // namespace tolvex
