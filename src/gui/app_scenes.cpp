/*
 * Turns window identifiers into windows: for each, `open` gives the registry a key and a function
 * that builds, titles and places the window. Views receive the same action through `openWindow`,
 * so one window can open another. Placement starts from windows already on the screen: the main
 * window for most, the newest visible compose window for a further draft. Requests of a later
 * start come in through `takeRequest` and end in the main window or in the delegate's mail links.
 */
#include "gui/app_scenes.h"

#include "app/app_model.h"
#include "gui/agents/agent_activity_view.h"
#include "gui/ai/ask_window.h"
#include "gui/app_delegate.h"
#include "gui/compose/compose_window.h"
#include "gui/main_window.h"
#include "gui/menus/app_menu_bar.h"
#include "gui/network/network_activity_window.h"
#include "gui/settings/settings_window.h"
#include "gui/theme/window_shadow.h"
#include "gui/window_placement.h"

#include <QScreen>

#include <algorithm>
#include <utility>

namespace tolvex {

namespace {

// Returns its argument so that it can wrap a construction; without a size the window keeps its
// own.
QWidget* titled(QWidget* window, const char* title, std::optional<QSize> size = std::nullopt) {
    window->setWindowTitle(QString::fromUtf8(title));
    if (size) {
        window->resize(*size);
    }
    return window;
}

} // namespace

AppScenes::AppScenes(AppDelegate& delegate, std::optional<std::string> host)
    : delegate_(delegate), host_(std::move(host)) {}

OpenWindow AppScenes::openWindow() {
    // The action holds a bare pointer to this object, which must outlive each view that keeps it.
    return [this](const QString& identifier, std::optional<std::int64_t> value) { open(identifier, value); };
}

void AppScenes::open(const QString& identifier, const std::optional<std::int64_t> value) {
    const std::shared_ptr<AppModel>& model = delegate_.model;
    if (identifier == QLatin1String(main)) {
        showMain();
    } else if (identifier == QLatin1String(settings)) {
        auto* const shown = static_cast<SettingsWindow*>(windows_.show(identifier, [&] {
            auto* const window = new SettingsWindow(model);
            window->openWindow = openWindow();
            centreOnMain(*window);
            // It has no frame: its depth is the shadow the main window paints under it.
            if (QWidget* const under = windows_.find(QString::fromLatin1(AppScenes::main))) {
                new WindowShadow(*window, *under);
            }
            return titled(window, "Settings");
        }));
        // For settings the value is a position in `allSettingsPanes`. The test for negatives comes
        // before the cast, which would turn -1 into a huge index. A value out of range leaves the
        // pane alone. This stands outside the building function, so it also switches the pane of a
        // window that was already open.
        if (value && *value >= 0 && *value < static_cast<std::int64_t>(allSettingsPanes.size())) {
            shown->selectPane(allSettingsPanes[static_cast<std::size_t>(*value)]);
        }
    } else if (identifier == QLatin1String(network)) {
        windows_.show(identifier, [&] {
            QWidget* const window = titled(new NetworkActivityWindow(model), "Network Activity");
            centreOnMain(*window);
            return window;
        });
    } else if (identifier == QLatin1String(ask)) {
        windows_.show(identifier, [&] {
            QWidget* const window = titled(new AskWindow(model, openWindow()), "Ask AI", QSize(560, 640));
            centreOnMain(*window);
            return window;
        });
    } else if (identifier == QLatin1String(agents)) {
        windows_.show(identifier, [&] {
            QWidget* const window =
                titled(new AgentActivityView(model, model->defaults()), AgentActivityView::title);
            centreOnMain(*window);
            return window;
        });
    } else if (identifier == QLatin1String(compose) && value) {
        // One window per draft.
        const QString key = identifier + QLatin1Char(':') + QString::number(*value);
        // The view keeps the title: "New Message", or the draft's subject.
        windows_.show(key, [&] {
            auto* const window = new ComposeWindow(model, *value);
            // The size is set before placing, since the screen check in `offsetFromLastCompose`
            // measures with it.
            window->resize(680, 600);
            if (!offsetFromLastCompose(*window)) {
                centreOnMain(*window);
            }
            // Recorded after placing, so the search for the last compose window sees only earlier
            // ones.
            composeWindows_.emplace_back(window);
            return window;
        });
    }
}

void AppScenes::centreOnMain(QWidget& window) const {
    const QWidget* const main = windows_.find(QString::fromLatin1(AppScenes::main));
    // A hidden or minimized main window gives no useful centre, so the window is then not moved.
    if (main == nullptr || !main->isVisible() || main->isMinimized()) {
        return;
    }
    // Kept on the screen when the main window hangs over its edge.
    if (const QScreen* const screen = main->screen()) {
        placeWithin(window, *screen, windowFrame(*main), main->frameGeometry().center());
    }
}

bool AppScenes::offsetFromLastCompose(QWidget& window) {
    // A QPointer turns null when its window is destroyed. Those are dropped first, because the
    // search below dereferences each remaining entry.
    std::erase_if(composeWindows_, [](const QPointer<QWidget>& open) { return open.isNull(); });
    // Searched from the newest backwards, passing over windows that are still alive but hidden.
    const auto last = std::find_if(composeWindows_.rbegin(), composeWindows_.rend(),
                                   [](const QPointer<QWidget>& open) { return open->isVisible(); });
    if (last == composeWindows_.rend()) {
        return false;
    }
    // A step of a title bar's height, so each window's title stays in view.
    QRect placed((*last)->pos() + QPoint(28, 28), window.size());
    if (const QScreen* const screen = (*last)->screen()) {
        const QRect room = screen->availableGeometry();
        // The cascade starts again near the screen's top left when the next step would not fit. In
        // a room 1920 wide starting at 0, a window 680 wide after one at x = 1260 would begin at
        // 1288 and end at 1967, beyond 1919, so it goes to x = 28.
        if (placed.right() > room.right() || placed.bottom() > room.bottom()) {
            placed.moveTopLeft(room.topLeft() + QPoint(28, 28));
        }
    }
    window.move(placed.topLeft());
    return true;
}

QWidget* AppScenes::showMain() {
    return windows_.show(QString::fromLatin1(main), [this] { return makeMain(); });
}

QWidget* AppScenes::makeMain() {
    auto* const window = new MainWindow(delegate_.model, openWindow());
    // Fitted to the screen here, before the window is returned to the registry; with no screen
    // known it keeps its geometry.
    if (const QScreen* const screen = window->screen()) {
        fitWithin(*window, *screen, windowFrame(*window));
    }
    installAppMenuBar(*window, delegate_.model, openWindow(), host_);
    return window;
}

void AppScenes::takeRequest(std::vector<std::string> lines) {
    // A refused launch (the lock alert) shows no window and takes no link.
    if (!delegate_.engineLock) {
        return;
    }
    std::vector<std::string> urls;
    // Links are gathered and handed over together after the loop, so "activate" shows the main
    // window first wherever it stands among the lines. Lines that are neither end up in
    // `openMailtoURLs`, which skips them.
    for (std::string& line : lines) {
        if (line == "activate") {
            showMain();
        } else {
            urls.push_back(std::move(line));
        }
    }
    delegate_.openMailtoURLs(urls);
}

} // namespace tolvex
