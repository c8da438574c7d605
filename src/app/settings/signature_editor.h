// The signature of one account as the Sending pane edits it: read from the store when first shown, saved
// 0.5 seconds (on the continuous clock) after the last edit and at once when the editor goes off screen.
// Only a text that differs from what the store holds (as read, or as last saved) is saved, so a visit,
// a failed read or a store that was not open yet never deletes a signature. Main thread, on the model's
// loop; a pending save that ends after the editor is gone touches nothing.
#pragma once

#include "platform/async/task.h"

#include <chrono>
#include <memory>
#include <string>

namespace tolvex {

class AppModel;

class SignatureEditor {
public:
    static constexpr std::chrono::milliseconds saveDelay{500};

    SignatureEditor(std::shared_ptr<AppModel> model, std::string email);
    // Drops a pending save; the view calls saveNow() first when it goes off screen.
    ~SignatureEditor();
    SignatureEditor(const SignatureEditor&) = delete;
    SignatureEditor& operator=(const SignatureEditor&) = delete;

    const std::string& email() const;
    const std::string& text() const;
    bool loaded() const;

    // When the editor is shown: reads the stored signature once; an empty text when there is none, the
    // read fails or no store is open.
    void loadSignature();
    // Every edit: schedules the delayed save (none before the first load).
    void setText(std::string text);
    // Off screen: the pending save is replaced by an immediate one.
    void saveNow();
    // Off screen for good because the account is gone: the pending save is dropped.
    void discard();

private:
    struct State;
    static Task<void> delayedSave(std::weak_ptr<State> weak, std::string text);
    static void save(State& state, const std::string& text);

    std::shared_ptr<State> state_;
};

} // namespace tolvex
