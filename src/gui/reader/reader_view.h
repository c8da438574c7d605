#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The right-hand pane: what the message list has selected.
class ReaderView final : public QWidget {
public:
    ReaderView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
