/*
 * Keeps one window per identifier and brings it to the front on request, calling `make` only when
 * none is open.
 */
#include "gui/window_registry.h"

namespace tolvex {

QWidget* WindowRegistry::show(const QString& identifier, const std::function<QWidget*()>& make) {
    QWidget* window = find(identifier);
    if (window == nullptr) {
        window = make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        windows_[identifier] = window;
    }
    // Un-minimised in the size it had (a maximised window stays maximised).
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRegistry::find(const QString& identifier) const {
    const auto found = windows_.find(identifier);
    // Deleting a closed window nulls its QPointer, so an entry left in the map reads as not open,
    // and show() then overwrites it.
    return found == windows_.end() ? nullptr : found->second.data();
}

} // namespace tolvex
