#pragma once

#include "gui/open_window.h"
#include "gui/window_registry.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;

namespace tolvex {

class AppDelegate;

// The windows of the app, each over the delegate's one model: the main window (with the menu bar), the
// settings window, "network", "ask", "agents", and one "compose" window per draft id. Asking for a
// window that is open raises it. Main thread; lives as long as the application.
class AppScenes {
public:
    static constexpr const char* main = "main";
    static constexpr const char* settings = "settings";
    static constexpr const char* network = "network";
    static constexpr const char* ask = "ask";
    static constexpr const char* agents = "agents";
    static constexpr const char* compose = "compose";

    // `host` is the build's site host, for the update item.
    AppScenes(AppDelegate& delegate, std::optional<std::string> host);

    // Opens or raises the window; a compose window needs its draft id (without one nothing opens), the
    // others ignore the value. An unknown identifier opens nothing.
    void open(const QString& identifier, std::optional<std::int64_t> value);
    // The action above, for views.
    OpenWindow openWindow();
    QWidget* showMain();

    // A request of a later start: "activate" shows the main window, anything else is a mail link.
    void takeRequest(std::vector<std::string> lines);

    WindowRegistry& windows() { return windows_; }

private:
    QWidget* makeMain();
    // Moves a window not shown yet to the middle of the main window, within the screen.
    void centreOnMain(QWidget& window) const;
    // Moves a compose window not shown yet down and right of the last one still open, if any, within the
    // screen; true when there was one.
    bool offsetFromLastCompose(QWidget& window);

    AppDelegate& delegate_;
    std::optional<std::string> host_;
    WindowRegistry windows_;
    // The compose windows opened, oldest first; closed ones are null.
    std::vector<QPointer<QWidget>> composeWindows_;
};

} // namespace tolvex
