#include "gui/search/search_modal.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

SearchModal::SearchModal(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
