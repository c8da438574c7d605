// The action group at the right end of the reader's sender row: archive, trash, flag and read buttons,
// a separator, the snooze menu, the AI menu and the More menu, in a rounded field-filled frame. The
// buttons' symbols and help follow the open message and the model; the More menu is rebuilt with them.
// The bar binds no keys (the shell's Message menu does). Main thread.
#pragma once

#include "gui/logic/reader_action_state.h"
#include "gui/open_window.h"

#include <QFrame>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QMenu;

namespace tolvex {

class AppModel;
class ReaderActions;
class SnoozeMenu;
class ToolButton;

class ReaderActionBar final : public QFrame {
public:
    // `requestUnsubscribe` opens the reader's unsubscribe confirmation.
    ReaderActionBar(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                    const OpenWindow& openWindow, std::function<void()> requestUnsubscribe,
                    QWidget* parent = nullptr);

    QMenu* moreMenu() const { return moreMenu_; }
    SnoozeMenu* snoozeMenu() const { return snooze_; }
    ToolButton* moreButton() const { return more_; }
    // The archive, trash, flag and read buttons, left to right.
    std::vector<ToolButton*> toolButtons() const { return buttons_; }

    static ReaderActionState::Inputs inputsFrom(const AppModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuild(const ReaderActionState& state);
    void fillMoreMenu(const ReaderActionState& state);

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ReaderActions> actions_;
    std::function<void()> requestUnsubscribe_;
    QHBoxLayout* buttonRow_;
    std::vector<ToolButton*> buttons_;
    SnoozeMenu* snooze_;
    ToolButton* more_;
    QMenu* moreMenu_;
    std::optional<ReaderActionState> shown_;
};

} // namespace tolvex
