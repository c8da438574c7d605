#include "gui/compose/compose_window.h"

#include "app/app_model.h"
#include "gui/compose/compose_view.h"
#include "gui/theme/window_background.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

ComposeWindow::ComposeWindow(std::shared_ptr<AppModel> model, std::int64_t draftId, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model)), draftId_(draftId) {
    setMinimumSize(560, 460);
    resize(680, 640);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const background = new WindowBackground(this);
    layout->addWidget(background);
    auto* const inside = new QVBoxLayout(background);
    inside->setContentsMargins(0, 0, 0, 0);
    view_ = new ComposeView(
        model_, draftId_, [this] { close(); }, background);
    inside->addWidget(view_);
}

void ComposeWindow::closeEvent(QCloseEvent* event) {
    view_->windowClosed();
    QWidget::closeEvent(event);
}

} // namespace tolvex
