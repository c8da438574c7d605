// Reading a menu as the user sees it.
#pragma once

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

namespace tolvex::test {

// The titles of the menu's entries in order, "-" for a separator.
inline std::vector<std::string> entryTitles(const QMenu& menu) {
    std::vector<std::string> titles;
    for (const QAction* const action : menu.actions()) {
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return titles;
}

// The entry titled `title`; null when there is none.
inline QAction* entry(const QMenu& menu, const QString& title) {
    for (QAction* const action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

} // namespace tolvex::test
