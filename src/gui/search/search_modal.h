#pragma once

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The search palette laid over the panes while a search is being typed.
class SearchModal final : public QWidget {
public:
    SearchModal(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
