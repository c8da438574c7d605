#include "gui/main/preview_presenter.h"

#include "app/app_model.h"

namespace tolvex {

void presentPreview(QWidget* /*window*/, std::shared_ptr<AppModel> /*model*/) {}

} // namespace tolvex
