#include "gui/menus/editor_shortcut_filter.h"

#include "gui/logic/shortcut_text.h"
#include "gui/menus/delete_to_line_start.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include <string>

namespace tolvex {

EditorShortcutFilter::EditorShortcutFilter(QObject* parent) : QObject(parent) {}

bool EditorShortcutFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    static const QKeySequence deleteKey = QKeySequence::fromString(
        QString::fromStdString(std::string(shortcutText(ShortcutCommand::deleteSelection))));
    const auto* const key = static_cast<QKeyEvent*>(event);
    if (QKeySequence(key->keyCombination()) != deleteKey || !isTextField(qobject_cast<QWidget*>(watched))) {
        return false;
    }
    // Not accepted: the shortcut goes to the menu item (a read-only field would otherwise swallow it).
    event->ignore();
    return true;
}

} // namespace tolvex
