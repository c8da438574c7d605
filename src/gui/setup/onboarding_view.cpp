#include "gui/setup/onboarding_view.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

OnboardingView::OnboardingView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
