#include "gui/list/message_list_view.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

MessageListView::MessageListView(std::shared_ptr<AppModel> model, OpenWindow /*openWindow*/, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

void MessageListView::setSidebarCollapsed(bool collapsed) {
    sidebarCollapsed_ = collapsed;
}

void MessageListView::setExpandSidebar(std::function<void()> expand) {
    expandSidebar_ = std::move(expand);
}

} // namespace tolvex
