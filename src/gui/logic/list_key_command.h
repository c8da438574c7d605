// The keys of the focused message list: arrows and the delete keys always, the single-letter shortcuts
// while they are on. Ctrl stands for the command key; Meta (the Super key) for the control key; Alt for
// the option key. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolvex {

enum class ListCommand {
    stepDown,
    stepUp,
    extendDown,
    extendUp,
    deleteSelection,
    archive,
    toggleFlag,
    markRead,
    markUnread,
    reply,
    replyAll,
    forward,
    newMessage,
    openSearch,
    undo,
};

struct ListKeyPress {
    enum class Key { downArrow, upArrow, backspace, forwardDelete, other };
    Key key = Key::other;
    // The characters the press produces, case included ("I" with Shift held).
    std::string text;
    bool shift = false;
    bool control = false;
    bool meta = false;
    bool alt = false;
    bool autoRepeat = false;
};

struct ListKeyResult {
    // Consumed by the list; otherwise the press passes on to the window.
    bool handled = false;
    // What to run; none for a consumed key whose action does nothing now.
    std::optional<ListCommand> command;
    bool operator==(const ListKeyResult&) const = default;
};

// `selectedRows`: how many listed rows are selected (reply and forward need exactly one, marking any).
ListKeyResult listKeyCommand(const ListKeyPress& press, bool singleKeyShortcuts, std::size_t selectedRows);

} // namespace tolvex
