#pragma once

#include <optional>
#include <string>

namespace tolvex {

class AppModel;

// What the Message menu and the update item show, read from the model's current values. A plain value;
// computed again after every change of what it read (main thread).
struct MessageMenuState {
    bool canCreate = false;
    // One message is selected: reply, reply to all and forward.
    bool oneMessage = false;
    bool editDraft = false;
    // Something is selected: archive to read/unread.
    bool anySelected = false;
    std::string deleteTitle;
    std::string emptyTitle;
    bool canEmpty = false;
    bool canLoadImages = false;

    static MessageMenuState of(const AppModel& model);
    // "Empty " plus the selected account folder's name, or "Trash" for a smart mailbox or none, and "…".
    static std::string emptyTitleFor(const AppModel& model);

    bool operator==(const MessageMenuState&) const = default;
};

// The "Check for Updates…" item.
struct UpdateMenuState {
    std::string title;
    bool enabled = false;
    std::string help;

    // `host` is the build's site host.
    static UpdateMenuState of(const AppModel& model, const std::optional<std::string>& host);

    bool operator==(const UpdateMenuState&) const = default;
};

} // namespace tolvex
