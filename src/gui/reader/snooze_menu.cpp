/*
 * A click on the clock button pops the menu up along the button's lower edge. The menu announces
 * that it is about to show, which fills it for the current time, and a chosen entry passes its
 * wake time to the shared reader actions.
 */
#include "gui/reader/snooze_menu.h"

#include "gui/logic/snooze_menu_items.h"
#include "gui/logic/snooze_time_label.h"
#include "gui/reader/reader_actions.h"
#include "gui/theme/tool_button.h"

#include <QHBoxLayout>
#include <QMenu>

#include <utility>

namespace tolvex {

SnoozeMenu::SnoozeMenu(RunLoop& loop, std::shared_ptr<ReaderActions> actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), menu_(new QMenu(this)) {
    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The click handler reads button_ through this when it runs, since the member is not yet
    // assigned while the button is being constructed.
    button_ = new ToolButton(
        loop, "clock", QStringLiteral("Snooze"), false, false, Tip::Anchor::trailing,
        [this] { menu_->popup(button_->mapToGlobal(QPoint(0, button_->height()))); }, this);
    layout->addWidget(button_);
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] { populate(currentTimestamp()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SnoozeMenu::populate(Timestamp now) {
    // Clearing deletes the old entries together with their connections, so they do not pile up.
    menu_->clear();
    for (const SnoozeMenuItem& item : SnoozeMenuItem::make(now)) {
        QAction* const entry = menu_->addAction(QString::fromStdString(item.title));
        const Timestamp wake = item.wake;
        QObject::connect(entry, &QAction::triggered, menu_,
                         [actions = actions_, wake] { actions->snooze(wake, snoozeTimeLabel(wake)); });
    }
}

} // namespace tolvex
