#include "gui/menus/menu_action.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <string>

namespace tolvex {

QAction* addMenuAction(QMenu& menu, const QString& title, const QString& name,
                       const std::optional<ShortcutCommand> shortcut) {
    QAction* const action = menu.addAction(title);
    action->setObjectName(name);
    if (shortcut) {
        action->setShortcut(
            QKeySequence::fromString(QString::fromStdString(std::string(shortcutText(*shortcut)))));
        // The menu bar hangs on the main window; its keys serve the compose and side windows too.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    return action;
}

} // namespace tolvex
