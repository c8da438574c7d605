#include "gui/settings/settings_window.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

SettingsWindow::SettingsWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
