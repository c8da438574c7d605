// The keyboard shortcuts of the format bar, from the app's table of key names. Shift with a digit arrives
// as the digit's symbol on many layouts (Ctrl+Shift+8 as Ctrl+Shift+* on a US keyboard), so each list
// shortcut also takes those keys.
#pragma once

#include "gui/logic/shortcut_text.h"

#include <QKeySequence>
#include <QList>

#include <vector>

class QKeyEvent;

namespace tolvex {

struct FormatShortcut {
    ShortcutCommand command;
    QList<QKeySequence> keys;

    // bold, italic, underline, strikethrough, bulletedList, numberedList, addLink.
    static const std::vector<FormatShortcut>& all();
    static QList<QKeySequence> keysOf(ShortcutCommand command);
    // True when the key event is one of the shortcuts: the editor then leaves it to the bar.
    static bool matches(const QKeyEvent& event);
};

} // namespace tolvex
