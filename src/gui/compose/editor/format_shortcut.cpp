/*
 * Builds the fixed table of format commands with the key sequences that trigger them, and answers
 * two lookups on it: the keys of one command, and whether a key event hits one of the shortcuts.
 * Both lookups walk the same table, so an entry added in all() reaches both.
 */
#include "gui/compose/editor/format_shortcut.h"

#include <QKeyEvent>
#include <QString>

namespace tolvex {
namespace {

// The named sequence is put in front, so the first entry of keys comes from the text table and the
// alternatives follow it.
FormatShortcut shortcut(ShortcutCommand command, QList<QKeySequence> alternatives = {}) {
    const QKeySequence named(QString::fromUtf8(shortcutText(command)), QKeySequence::PortableText);
    alternatives.prepend(named);
    return {command, alternatives};
}

} // namespace

const std::vector<FormatShortcut>& FormatShortcut::all() {
    // Built once, on the first call; later calls return a reference to the same vector.
    static const std::vector<FormatShortcut> shortcuts = [] {
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        return std::vector<FormatShortcut>{
            shortcut(ShortcutCommand::bold),
            shortcut(ShortcutCommand::italic),
            shortcut(ShortcutCommand::underline),
            shortcut(ShortcutCommand::strikethrough),
            shortcut(ShortcutCommand::bulletedList,
                     {QKeySequence(ctrlShift | Qt::Key_Asterisk), QKeySequence(ctrl | Qt::Key_Asterisk)}),
            shortcut(ShortcutCommand::numberedList,
                     {QKeySequence(ctrlShift | Qt::Key_Ampersand), QKeySequence(ctrl | Qt::Key_Ampersand)}),
            shortcut(ShortcutCommand::addLink),
        };
    }();
    return shortcuts;
}

QList<QKeySequence> FormatShortcut::keysOf(ShortcutCommand command) {
    for (const FormatShortcut& shortcut : all()) {
        if (shortcut.command == command) {
            return shortcut.keys;
        }
    }
    return {};
}

bool FormatShortcut::matches(const QKeyEvent& event) {
    // Other modifier bits, such as the keypad flag, are masked off because they would make the
    // pressed sequence unequal to the stored ones.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const QKeySequence pressed(QKeyCombination(modifiers, static_cast<Qt::Key>(event.key())));
    for (const FormatShortcut& shortcut : all()) {
        if (shortcut.keys.contains(pressed)) {
            return true;
        }
    }
    return false;
}

} // namespace tolvex
