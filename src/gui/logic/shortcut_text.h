#pragma once

#include <string>
#include <string_view>

namespace tolvex {

// The commands that have a keyboard shortcut. Menus bind them; views only name them in help texts.
enum class ShortcutCommand {
    newMessage,
    reply,
    replyAll,
    forward,
    editDraft,
    archive,
    deleteSelection,
    toggleFlag,
    toggleRead,
    markAllRead,
    loadRemoteImages,
    search,
    send,
    bold,
    italic,
    underline,
    strikethrough,
    bulletedList,
    numberedList,
    addLink,
    settings,
    networkActivity,
    askAI,
    closeWindow,
    quit,
};

// The one table of key names, in Qt's portable key-sequence form ("Ctrl+Shift+L"), which is also how
// Qt shows them in menus here, modifiers in Qt's order ("Meta+Ctrl+A"). Command is Ctrl, Option is Alt,
// Control is Meta.
std::string_view shortcutText(ShortcutCommand command);

// A help text naming its shortcut: withShortcut("New message", newMessage) is "New message (Ctrl+N)".
std::string withShortcut(std::string_view text, ShortcutCommand command);

} // namespace tolvex
