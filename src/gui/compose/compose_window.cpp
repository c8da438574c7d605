#include "gui/compose/compose_window.h"

#include "app/app_model.h"
#include "gui/compose/compose_view.h"
#include "gui/theme/window_background.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

ComposeWindow::ComposeWindow(std::shared_ptr<AppModel> model, std::int64_t draftId, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model)), draftId_(draftId) {
    setMinimumSize(560, 460);
    resize(680, 640);
    // The background is a lowered sibling of the view, never its parent: it lets the mouse through, and
    // Qt would pass that on to every widget inside it.
    background_ = new WindowBackground(this);
    background_->lower();
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ComposeView(
        model_, draftId_, [this] { close(); }, this);
    layout->addWidget(view_);
}

void ComposeWindow::resizeEvent(QResizeEvent* event) {
    background_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void ComposeWindow::closeEvent(QCloseEvent* event) {
    view_->windowClosed();
    QWidget::closeEvent(event);
}

} // namespace tolvex
