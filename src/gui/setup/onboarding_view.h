#pragma once

#include <QWidget>

#include <memory>

namespace tolvex {

class AppModel;

// The first-run pages, laid over the whole window.
class OnboardingView final : public QWidget {
public:
    OnboardingView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
