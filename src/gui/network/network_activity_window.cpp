#include "gui/network/network_activity_window.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

NetworkActivityWindow::NetworkActivityWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
