#pragma once

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The settings window: a pane list and the chosen pane.
class SettingsWindow final : public QWidget {
public:
    SettingsWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
