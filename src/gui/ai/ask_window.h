#pragma once

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The Ask AI window: questions about the mail, answered from it.
class AskWindow final : public QWidget {
public:
    AskWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
