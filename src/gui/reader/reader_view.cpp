#include "gui/reader/reader_view.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

ReaderView::ReaderView(std::shared_ptr<AppModel> model, OpenWindow /*openWindow*/, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
