#include "gui/sidebar/sidebar_view.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

SidebarView::SidebarView(std::shared_ptr<AppModel> model, OpenWindow openWindow,
                         std::function<void()> collapse, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      collapse_(std::move(collapse)) {}

} // namespace tolvex
