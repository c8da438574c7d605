// The clock button of the reader's action bar and its menu of the four snooze presets, each titled with
// the moment the mail comes back. The menu's entries are built afresh each time it opens; an entry
// snoozes until the date its title shows, with the label computed again at the click. Main thread.
#pragma once

#include "store/records/timestamp.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace tolvex {

class ReaderActions;
class RunLoop;
class ToolButton;

class SnoozeMenu final : public QWidget {
public:
    SnoozeMenu(RunLoop& loop, std::shared_ptr<ReaderActions> actions, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    ToolButton* button() const { return button_; }
    // Replaces the entries with those of `now`.
    void populate(Timestamp now);

private:
    std::shared_ptr<ReaderActions> actions_;
    ToolButton* button_;
    QMenu* menu_;
};

} // namespace tolvex
