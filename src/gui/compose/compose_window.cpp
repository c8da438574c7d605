#include "gui/compose/compose_window.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

ComposeWindow::ComposeWindow(std::shared_ptr<AppModel> model, std::int64_t draftId, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), draftId_(draftId) {}

} // namespace tolvex
