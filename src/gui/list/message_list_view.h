#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace tolvex {

class AppModel;

// The middle pane: the messages of the selected mailbox or the search results.
class MessageListView final : public QWidget {
public:
    MessageListView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    // The root view's collapsed sidebar, and how the list's button brings it back.
    void setSidebarCollapsed(bool collapsed);
    void setExpandSidebar(std::function<void()> expand);

private:
    std::shared_ptr<AppModel> model_;
    bool sidebarCollapsed_ = false;
    std::function<void()> expandSidebar_;
};

} // namespace tolvex
