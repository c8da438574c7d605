// The API key row of the AI pane: whether the chosen provider has a stored key, the key being typed (never
// filled from the keyring) and the status line after Save. Main thread, on `loop`.
//
// refresh() reads the keyring again for a kind and cancels a read still running for the one before; a
// save or read that ends after the kind changed, or after this object is gone, changes nothing.
#pragma once

#include "app/ai_provider_kind.h"
#include "platform/async/task.h"
#include "platform/keychain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvex {

class RunLoop;

class AIKeyState {
public:
    // `changed` runs after every change of what the row shows that a task made (not after the calls below).
    AIKeyState(RunLoop& loop, Keychain keychain, std::function<void()> changed);
    ~AIKeyState();
    AIKeyState(const AIKeyState&) = delete;
    AIKeyState& operator=(const AIKeyState&) = delete;

    AIProviderKind kind() const;
    const std::string& key() const;
    void setKey(std::string typed);
    bool hasKey() const;
    const std::optional<std::string>& keyStatus() const;
    std::string fieldTitle() const;
    bool canSave() const;

    // When the pane is shown and whenever the provider kind changes: clears the typed key and the status,
    // then reads whether `kind` has a stored key (a failed read counts as none).
    void refresh(AIProviderKind kind);
    // The Save button: stores the typed key for the current kind, or removes the stored one when only
    // blanks are typed.
    void save();

private:
    struct State;
    static Task<void> readKeyState(std::weak_ptr<State> weak, Keychain keychain, AIProviderKind kind,
                                   std::uint64_t generation);
    static Task<void> storeKey(std::weak_ptr<State> weak, Keychain keychain, std::string typed,
                               AIProviderKind kind, std::uint64_t generation);

    std::shared_ptr<State> state_;
};

} // namespace tolvex
