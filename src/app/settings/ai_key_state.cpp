/*
 * Keeps the state of one API key row: the typed text, whether a key is stored, and the outcome of
 * the last save. `refresh` must come first to set the kind; it and `save` start tasks on the loop
 * that wait for the keychain and then write back. The tasks hold the shared state only weakly and
 * compare its generation, so a late answer cannot touch a destroyed or switched row. The callback
 * runs only when a task has changed the row, not from `refresh` or `setKey`.
 */
#include "app/settings/ai_key_state.h"

#include "app/ai_config.h"
#include "app/settings/ai_settings.h"
#include "platform/ascii_text.h"
#include "platform/async/current_task.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"
#include "platform/async/task_handle.h"

#include <utility>

namespace tolvex {

struct AIKeyState::State {
    RunLoop* loop = nullptr;
    Keychain keychain;
    std::function<void()> changed;
    AIProviderKind kind = AIProviderKind::off;
    // Counts the kinds shown; a task of an earlier one leaves the row alone.
    std::uint64_t generation = 0;
    std::string key;
    bool hasKey = false;
    std::optional<std::string> keyStatus;
    TaskHandle refreshTask;

    State(RunLoop& loop, Keychain keychain, std::function<void()> changed)
        : loop(&loop), keychain(std::move(keychain)), changed(std::move(changed)) {}

    void tell() const {
        if (changed) {
            changed();
        }
    }
};

AIKeyState::AIKeyState(RunLoop& loop, Keychain keychain, std::function<void()> changed)
    : state_(std::make_shared<State>(loop, std::move(keychain), std::move(changed))) {}

AIKeyState::~AIKeyState() {
    // Only the read is cancelled; a save that has started is left to finish, and its result is
    // dropped once the state is gone.
    state_->refreshTask.cancel();
}

AIProviderKind AIKeyState::kind() const {
    return state_->kind;
}

const std::string& AIKeyState::key() const {
    return state_->key;
}

void AIKeyState::setKey(std::string typed) {
    state_->key = std::move(typed);
}

bool AIKeyState::hasKey() const {
    return state_->hasKey;
}

const std::optional<std::string>& AIKeyState::keyStatus() const {
    return state_->keyStatus;
}

std::string AIKeyState::fieldTitle() const {
    return AISettings::keyFieldTitle(state_->hasKey);
}

bool AIKeyState::canSave() const {
    return AISettings::canSave(state_->key, state_->hasKey);
}

void AIKeyState::refresh(AIProviderKind kind) {
    State& state = *state_;
    state.refreshTask.cancel();
    state.kind = kind;
    // Outdates the tasks of the kind shown before: one started at generation 1 finds 2 here and
    // leaves the row alone. This covers saves too, which are not cancelled.
    ++state.generation;
    state.keyStatus.reset();
    state.key.clear();
    if (!needsAPIKey(kind)) {
        // Without a need for a key there is nothing to read, so the row is settled at once.
        state.hasKey = false;
        state.refreshTask = {};
        return;
    }
    state.refreshTask = spawn(*state.loop, readKeyState(state_, state.keychain, kind, state.generation));
}

void AIKeyState::save() {
    State& state = *state_;
    if (!AISettings::canSave(state.key, state.hasKey)) {
        return;
    }
    // The task gets its own copies of the key, kind and generation, so typing on or switching
    // kinds cannot alter what is being saved.
    spawn(*state.loop, storeKey(state_, state.keychain, state.key, state.kind, state.generation));
}

Task<void> AIKeyState::readKeyState(std::weak_ptr<State> weak, Keychain keychain, AIProviderKind kind,
                                    std::uint64_t generation) {
    bool stored = false;
    try {
        const std::optional<std::string> key = co_await loadAPIKey(keychain, kind);
        stored = key.has_value();
    } catch (const std::exception&) {
        // A keyring that cannot be read shows as no stored key.
        stored = false;
    }
    // Checked after the wait, because a newer `refresh` or the destructor may have cancelled this
    // read meanwhile.
    if (isTaskCancelled()) {
        co_return;
    }
    // The pointer is locked only after the wait, so a pending keychain call does not keep the
    // state alive.
    const std::shared_ptr<State> state = weak.lock();
    if (!state || state->generation != generation) {
        co_return;
    }
    state->hasKey = stored;
    state->tell();
}

Task<void> AIKeyState::storeKey(std::weak_ptr<State> weak, Keychain keychain, std::string typed,
                                AIProviderKind kind, std::uint64_t generation) {
    std::optional<std::string> failure;
    try {
        co_await saveAPIKey(keychain, typed, kind);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    const std::shared_ptr<State> state = weak.lock();
    // The key has been saved or has failed by now; a changed generation only stops the outcome
    // from appearing on another kind's row.
    if (!state || state->generation != generation) {
        co_return;
    }
    if (failure) {
        // The typed key stays for another try, and so does what is stored.
        state->keyStatus = AISettings::failedStatus + *failure;
    } else {
        // Blank text counts as removal: a typed "  " trims to nothing, so the row shows no key and
        // the removed status.
        state->hasKey = !trimmedASCII(typed).empty();
        state->keyStatus = state->hasKey ? AISettings::savedStatus : AISettings::removedStatus;
        state->key.clear();
    }
    state->tell();
}

} // namespace tolvex
