#pragma once

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// Every connection the app made, by host, and the recent requests.
class NetworkActivityWindow final : public QWidget {
public:
    NetworkActivityWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
