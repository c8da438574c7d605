#include "gui/ai/ask_window.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

AskWindow::AskWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
