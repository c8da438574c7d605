#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The list area of the middle pane: the rows, their selection, the placeholders and the undo bar.
class MessageListBody final : public QWidget {
public:
    MessageListBody(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
