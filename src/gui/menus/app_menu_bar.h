#pragma once

#include "gui/open_window.h"

#include <memory>
#include <optional>
#include <string>

class QMainWindow;

namespace tolvex {

class AppModel;

// Gives the main window the app's menu bar: File (Close Window, Quit), Edit (Settings…), Message, Window
// (Network Activity, Agent Activity, Ask AI) and Help (the update check). `host` is the build's site
// host (websiteHost()). Keys of the bar work in every window of the app. Main thread, once per window.
void installAppMenuBar(QMainWindow& window, std::shared_ptr<AppModel> model, OpenWindow openWindow,
                       std::optional<std::string> host);

} // namespace tolvex
