/*
 * Loads one account's signature, keeps the edited text and writes it back after a pause or on
 * request. Each edit after loading cancels the waiting task and spawns a new one, so edits closer
 * together than the delay end in one write. Both ways of saving go through save(), which skips a
 * text already known to be stored. The task has only a weak reference to the shared state, so it
 * does not keep a closed editor's state alive while it waits.
 */
#include "app/settings/signature_editor.h"

#include "app/app_model.h"
#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"

#include <utility>

namespace tolvex {

struct SignatureEditor::State {
    std::weak_ptr<AppModel> model;
    std::string email;
    std::string text;
    bool loaded = false;
    // What the store holds as far as this editor knows: the text read, or the one saved last.
    std::string stored;
    TaskHandle saveTask;
};

SignatureEditor::SignatureEditor(std::shared_ptr<AppModel> model, std::string email)
    : state_(std::make_shared<State>()) {
    state_->model = model;
    state_->email = std::move(email);
}

SignatureEditor::~SignatureEditor() {
    state_->saveTask.cancel();
}

const std::string& SignatureEditor::email() const {
    return state_->email;
}

const std::string& SignatureEditor::text() const {
    return state_->text;
}

bool SignatureEditor::loaded() const {
    return state_->loaded;
}

void SignatureEditor::loadSignature() {
    State& state = *state_;
    // Reading again at a later showing would replace text typed since the first.
    if (state.loaded) {
        return;
    }
    state.text.clear();
    const std::shared_ptr<AppModel> model = state.model.lock();
    if (const std::shared_ptr<MailStore> store = model ? model->store.get() : nullptr) {
        try {
            state.text = store->fetchSignature(state.email).value_or(std::string());
        } catch (const std::exception&) {
            // Not reported; the editor starts empty.
            state.text.clear();
        }
    }
    // Also runs after a failed read: stored is then empty, so an untouched editor writes nothing
    // while typed text is still saved.
    state.stored = state.text;
    state.loaded = true;
}

void SignatureEditor::setText(std::string text) {
    State& state = *state_;
    // Setting the same text again must not restart the delay of a waiting save.
    if (text == state.text) {
        return;
    }
    state.text = std::move(text);
    if (!state.loaded) {
        return;
    }
    state.saveTask.cancel();
    state.saveTask = {};
    const std::shared_ptr<AppModel> model = state.model.lock();
    if (!model) {
        return;
    }
    state.saveTask = spawn(model->loop(), delayedSave(state_, state.text));
}

void SignatureEditor::saveNow() {
    State& state = *state_;
    state.saveTask.cancel();
    state.saveTask = {};
    if (state.loaded) {
        save(state, state.text);
    }
}

void SignatureEditor::discard() {
    state_->saveTask.cancel();
    state_->saveTask = {};
}

Task<void> SignatureEditor::delayedSave(std::weak_ptr<State> weak, std::string text) {
    co_await sleepFor(saveDelay);
    // Checked after the wait so that a task replaced by a newer edit, saveNow() or discard() does
    // not write its older text.
    if (isTaskCancelled()) {
        co_return;
    }
    const std::shared_ptr<State> state = weak.lock();
    if (!state) {
        co_return;
    }
    save(*state, text);
}

void SignatureEditor::save(State& state, const std::string& text) {
    if (text == state.stored) {
        return;
    }
    const std::shared_ptr<AppModel> model = state.model.lock();
    const std::shared_ptr<MailStore> store = model ? model->store.get() : nullptr;
    if (!store) {
        return;
    }
    try {
        store->saveSignature(state.email, text);
        // Reached only when the write did not throw; otherwise stored keeps the old value and the
        // next save tries the same text again.
        state.stored = text;
    } catch (const std::exception& error) {
        model->lastError = std::string(error.what());
        model->status = std::string("Error");
    }
}

} // namespace tolvex
