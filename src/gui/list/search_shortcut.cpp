/*
 * Binds one key sequence to an action in the host's window and stops widgets there from claiming
 * it first. Qt offers a key to the focused widget as a ShortcutOverride event before it tries the
 * shortcuts. The application-wide filter swallows that event, and the QShortcut then runs the
 * action.
 */
#include "gui/list/search_shortcut.h"

#include "gui/logic/shortcut_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

#include <utility>

namespace tolvex {

namespace {

QKeySequence searchKeys() {
    return QKeySequence(QString::fromUtf8(shortcutText(ShortcutCommand::search)), QKeySequence::PortableText);
}

bool isSearchKey(const QKeyEvent& key) {
    // The keypad flag is dropped so it can't spoil the comparison; the other modifiers must match
    // exactly.
    const QKeyCombination pressed(key.modifiers() & ~Qt::KeypadModifier, static_cast<Qt::Key>(key.key()));
    return QKeySequence(pressed) == searchKeys();
}

} // namespace

SearchShortcut::SearchShortcut(QWidget* host, std::function<void()> action)
    : QObject(host), host_(host), shortcut_(new QShortcut(searchKeys(), host)) {
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, [action = std::move(action)] { action(); });
    qApp->installEventFilter(this);
}

SearchShortcut::~SearchShortcut() {
    qApp->removeEventFilter(this);
}

bool SearchShortcut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !isSearchKey(*static_cast<QKeyEvent*>(event))) {
        return false;
    }
    const auto* const widget = qobject_cast<QWidget*>(watched);
    // Other windows, and this one while the host is hidden, get the key as usual.
    if (!widget || widget->window() != host_->window() || !host_->isVisible()) {
        return false;
    }
    // Not accepted: no widget overrides the key, so the shortcut map gets it.
    event->ignore();
    return true;
}

} // namespace tolvex
