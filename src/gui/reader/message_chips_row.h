// The row of chips above the open message: trackers removed, the sign-in code, the remote-image chip
// with its choices, and the unsubscribe chip at the trailing end. Hidden when it has nothing to show.
// While the images are hidden, Ctrl+Shift+I loads them. Follows the body, the image state, the
// selection and the accent. Main thread.
#pragma once

#include "gui/logic/message_chips.h"

#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QMenu;

namespace tolvex {

class AppModel;
class ReaderActions;

class MessageChipsRow final : public QWidget {
public:
    // `requestUnsubscribe` opens the reader's unsubscribe confirmation.
    MessageChipsRow(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                    std::function<void()> requestUnsubscribe, QWidget* parent = nullptr);

    const MessageChips& chips() const { return shown_; }
    // The image chip's menu; none without a menu form.
    QMenu* imageMenu() const { return imageMenu_; }
    // The hidden load button's shortcut, present while the images are hidden.
    QShortcut* loadShortcut() const { return loadShortcut_; }

    static MessageChips::Inputs inputsFrom(const AppModel& model);

private:
    void refresh();
    void rebuild();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ReaderActions> actions_;
    std::function<void()> requestUnsubscribe_;
    QHBoxLayout* row_;
    MessageChips shown_;
    std::optional<QRgb> shownAccent_;
    bool built_ = false;
    QMenu* imageMenu_ = nullptr;
    QPointer<QShortcut> loadShortcut_;
};

} // namespace tolvex
