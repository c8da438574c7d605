/*
 * Runs an action on a click, leaving the drawing to the icon it derives from.
 */
#include "gui/theme/tool_button.h"

#include <QMouseEvent>

namespace tolvex {

ToolButton::ToolButton(RunLoop& loop, std::string systemImage, const QString& help, bool active,
                       bool tipAbove, Tip::Anchor tipAnchor, std::function<void()> action, QWidget* parent)
    : ToolIcon(std::move(systemImage), active, parent), action_(std::move(action)),
      tip_(Tip::attach(this, loop, help, tipAbove, tipAnchor)) {
    setAccessibleName(help);
}

void ToolButton::mouseReleaseEvent(QMouseEvent* event) {
    // The pressed widget gets the release wherever the pointer is by then, so dragging off before
    // letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) {
        action_();
    }
    ToolIcon::mouseReleaseEvent(event);
}

} // namespace tolvex
