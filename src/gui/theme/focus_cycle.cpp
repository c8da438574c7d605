/*
 * Moves the focus among the Tab stops inside a container by listing them from the window's focus
 * chain and stepping through that list.
 */
#include "gui/theme/focus_cycle.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace tolvex {

bool cycleFocus(QWidget& container, bool next) {
    QList<QWidget*> chain;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // container.
    for (QWidget* widget = container.nextInFocusChain(); widget != &container;
         widget = widget->nextInFocusChain()) {
        if (container.isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            chain.append(widget);
        }
    }
    if (chain.isEmpty()) {
        return false;
    }
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    // With three stops, Backtab from 0 gives (0 + 2) % 3 = 2; a focus outside the list goes to
    // stop 0 in either direction.
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace tolvex
