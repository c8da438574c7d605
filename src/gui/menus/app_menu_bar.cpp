/*
 * Builds the main window's menu bar from left to right and wires each item to the model, to the
 * `openWindow` callback or to the application. Of the items made here, the update check alone
 * changes afterwards, through a model watch; the Message menu looks after its own. Menus, items
 * and the watch are Qt children below the bar and go with it, so the lambdas keep copies of the
 * callback and a share of the model. The last step puts a key filter on the whole application,
 * because text fields would otherwise take one of the bar's keys.
 */
#include "gui/menus/app_menu_bar.h"

#include "app/app_model.h"
#include "gui/logic/message_menu_state.h"
#include "gui/menus/editor_shortcut_filter.h"
#include "gui/menus/menu_action.h"
#include "gui/menus/message_menu.h"
#include "gui/model_watch.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <utility>

namespace tolvex {

namespace {

void addFileMenu(QMenuBar& bar) {
    QMenu* const file = bar.addMenu(QStringLiteral("File"));
    // No item opens a second main window.
    QAction* const close = addMenuAction(*file, QStringLiteral("Close Window"), QStringLiteral("closeWindow"),
                                         ShortcutCommand::closeWindow);
    // The active window is looked up when the item is triggered, as the key works in other windows
    // too: with a compose window in front, that one closes and the main window stays. Nothing
    // happens while no window of the app is active.
    QObject::connect(close, &QAction::triggered, file, [] {
        if (QWidget* const active = QApplication::activeWindow()) {
            active->close();
        }
    });
    file->addSeparator();
    QAction* const quit =
        addMenuAction(*file, QStringLiteral("Quit"), QStringLiteral("quit"), ShortcutCommand::quit);
    // The role counts on macOS, where Qt moves the item to the application menu; elsewhere it
    // stays in this menu.
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
}

void addEditMenu(QMenuBar& bar, const OpenWindow& openWindow) {
    QMenu* const edit = bar.addMenu(QStringLiteral("Edit"));
    QAction* const settings = addMenuAction(*edit, QStringLiteral("Settings…"), QStringLiteral("settings"),
                                            ShortcutCommand::settings);
    settings->setMenuRole(QAction::PreferencesRole);
    // Captured by value: the reference leads to a parameter of installAppMenuBar, which is gone by
    // the time the item is triggered.
    QObject::connect(settings, &QAction::triggered, edit,
                     [openWindow] { openWindow(QStringLiteral("settings"), std::nullopt); });
}

void addWindowMenu(QMenuBar& bar, const OpenWindow& openWindow) {
    QMenu* const windows = bar.addMenu(QStringLiteral("Window"));
    // `identifier` serves twice, as the item's object name and as the window to open. The outer
    // lambda runs only inside this function and may capture by reference; the inner one outlives
    // it and copies.
    const auto item = [&](const QString& title, const QString& identifier,
                          std::optional<ShortcutCommand> key) {
        QAction* const action = addMenuAction(*windows, title, identifier, key);
        QObject::connect(action, &QAction::triggered, windows,
                         [openWindow, identifier] { openWindow(identifier, std::nullopt); });
    };
    item(QStringLiteral("Network Activity"), QStringLiteral("network"), ShortcutCommand::networkActivity);
    item(QStringLiteral("Agent Activity"), QStringLiteral("agents"), std::nullopt);
    item(QStringLiteral("Ask AI"), QStringLiteral("ask"), ShortcutCommand::askAI);
}

void addHelpMenu(QMenuBar& bar, const std::shared_ptr<AppModel>& model, std::optional<std::string> host) {
    QMenu* const help = bar.addMenu(QStringLiteral("Help"));
    // QMenu hides its items' tooltips by default, and the update item explains its state in one.
    help->setToolTipsVisible(true);
    QAction* const check =
        addMenuAction(*help, QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates"));
    QObject::connect(check, &QAction::triggered, help, [model] { model->checkForUpdates(); });
    // Runs at once, so the item has its state before the menu first opens. As a child of `check`,
    // the watch can't outlive the pointer it captures.
    ModelWatch::watch(check, [check, model, host = std::move(host)] {
        const UpdateMenuState state = UpdateMenuState::of(*model, host);
        check->setText(QString::fromStdString(state.title));
        check->setEnabled(state.enabled);
        check->setToolTip(QString::fromStdString(state.help));
        check->setStatusTip(QString::fromStdString(state.help));
    });
}

} // namespace

void installAppMenuBar(QMainWindow& window, std::shared_ptr<AppModel> model, OpenWindow openWindow,
                       std::optional<std::string> host) {
    QMenuBar* const bar = window.menuBar();
    addFileMenu(*bar);
    addEditMenu(*bar, openWindow);
    // addMenu() takes no ownership of a menu passed in, so the bar is given as its parent.
    bar->addMenu(new MessageMenu(model, openWindow, bar));
    addWindowMenu(*bar, openWindow);
    addHelpMenu(*bar, model, std::move(host));
    qApp->installEventFilter(new EditorShortcutFilter(bar));
}

} // namespace tolvex
