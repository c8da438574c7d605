// Shows the model's `previewURL` in the preview window over `window` while it is set; closing the
// preview clears it (the model then removes the temporary file). Main thread.
#pragma once

#include <memory>

class QWidget;

namespace tolvex {

class AppModel;

void presentPreview(QWidget* window, std::shared_ptr<AppModel> model);

} // namespace tolvex
