#include "gui/list/message_list_body.h"

#include "app/app_model.h"

#include <utility>

namespace tolvex {

MessageListBody::MessageListBody(std::shared_ptr<AppModel> model, OpenWindow /*openWindow*/, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

} // namespace tolvex
