/*
 * Maps each command to its key text with one switch, and withShortcut builds help texts from the
 * same switch, so a changed key shows up in both. The returned views point at string literals and
 * stay valid for the whole run.
 */
#include "gui/logic/shortcut_text.h"

namespace tolvex {

std::string_view shortcutText(const ShortcutCommand command) {
    switch (command) {
    case ShortcutCommand::newMessage:
        return "Ctrl+N";
    case ShortcutCommand::reply:
        return "Ctrl+R";
    case ShortcutCommand::replyAll:
        return "Ctrl+Shift+R";
    case ShortcutCommand::forward:
        return "Ctrl+Shift+F";
    case ShortcutCommand::editDraft:
        return "Ctrl+Alt+E";
    case ShortcutCommand::archive:
        return "Meta+Ctrl+A";
    case ShortcutCommand::deleteSelection:
        return "Ctrl+Backspace";
    case ShortcutCommand::toggleFlag:
        return "Ctrl+Shift+L";
    case ShortcutCommand::toggleRead:
        return "Ctrl+Shift+U";
    case ShortcutCommand::markAllRead:
        return "Ctrl+Alt+K";
    case ShortcutCommand::loadRemoteImages:
        return "Ctrl+Shift+I";
    case ShortcutCommand::search:
        return "Ctrl+K";
    case ShortcutCommand::send:
        return "Ctrl+Return";
    case ShortcutCommand::bold:
        return "Ctrl+B";
    case ShortcutCommand::italic:
        return "Ctrl+I";
    case ShortcutCommand::underline:
        return "Ctrl+U";
    case ShortcutCommand::strikethrough:
        return "Ctrl+Shift+X";
    case ShortcutCommand::bulletedList:
        return "Ctrl+Shift+8";
    case ShortcutCommand::numberedList:
        return "Ctrl+Shift+7";
    // The same keys as search. Qt treats two active shortcuts with equal keys as ambiguous, so
    // bindings made from these texts have to keep the two commands in different contexts.
    case ShortcutCommand::addLink:
        return "Ctrl+K";
    case ShortcutCommand::settings:
        return "Ctrl+,";
    case ShortcutCommand::networkActivity:
        return "Ctrl+Alt+N";
    case ShortcutCommand::askAI:
        return "Ctrl+Alt+A";
    case ShortcutCommand::closeWindow:
        return "Ctrl+W";
    case ShortcutCommand::quit:
        return "Ctrl+Q";
    }
    // Reached only by a value outside the enumerators, since each of them has a case. Without a
    // default label the compiler can warn when a new enumerator is not handled here.
    return {};
}

std::string withShortcut(const std::string_view text, const ShortcutCommand command) {
    std::string help(text);
    help += " (";
    help += shortcutText(command);
    help += ')';
    return help;
}

} // namespace tolvex
