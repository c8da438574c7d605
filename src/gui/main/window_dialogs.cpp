#include "gui/main/window_dialogs.h"

#include "app/app_model.h"

#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace tolvex {

WindowDialogs* WindowDialogs::attach(QWidget* window, std::shared_ptr<AppModel> model) {
    return new WindowDialogs(window, std::move(model));
}

WindowDialogs::WindowDialogs(QWidget* window, std::shared_ptr<AppModel> model)
    : QObject(window), window_(window), model_(std::move(model)) {}

} // namespace tolvex
