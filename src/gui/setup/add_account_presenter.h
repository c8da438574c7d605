// Shows the add-account sheet over a window while the model's `showAddAccount` holds, and closes it when
// that flag clears; whenever the sheet goes away the preselected provider is cleared.
#pragma once

#include <memory>

class QWidget;

namespace tolvex {

class AppModel;

void presentAddAccountSheet(QWidget* window, std::shared_ptr<AppModel> model);

} // namespace tolvex
