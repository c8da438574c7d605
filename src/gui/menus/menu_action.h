#pragma once

#include "gui/logic/shortcut_text.h"

#include <QString>

#include <optional>

class QAction;
class QMenu;

namespace tolvex {

// A menu item with its name for lookups (the object name) and, when given, the shortcut of the key
// table, active in every window of the app.
QAction* addMenuAction(QMenu& menu, const QString& title, const QString& name,
                       std::optional<ShortcutCommand> shortcut = std::nullopt);

} // namespace tolvex
