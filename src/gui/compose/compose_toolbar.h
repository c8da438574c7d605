// The toolbar card of a compose window: Attach, the Templates menu, the sending hint, the Send later
// menu and Send. Its menus are built afresh each time they open (the send-later times are worked out
// then). Main thread.
#pragma once

#include "store/records/timestamp.h"
#include "sync/snooze_preset.h"

#include <QWidget>

#include <array>

class QLabel;
class QMenu;
class QPushButton;

namespace tolvex {

class ComposeView;
class RoundIconButton;
class ToolButton;

class ComposeToolbar final : public QWidget {
public:
    // The snooze presets offered for sending, in menu order.
    static constexpr std::array<SnoozePreset, 3> sendLaterPresets{
        SnoozePreset::laterToday, SnoozePreset::tomorrow, SnoozePreset::nextWeek};

    explicit ComposeToolbar(ComposeView& view, QWidget* parent = nullptr);

    ToolButton* attachButton() const { return attach_; }
    RoundIconButton* templatesButton() const { return templates_; }
    RoundIconButton* sendLaterButton() const { return sendLater_; }
    QPushButton* sendButton() const { return send_; }
    QLabel* hint() const { return hint_; }

    // The menus as they open now.
    QMenu* buildTemplatesMenu();
    QMenu* buildSendLaterMenu();
    // "Later today · " and the preset's time from `now`, in the abbreviated date and short time style.
    static QString sendLaterTitle(SnoozePreset preset, Timestamp now);

    // Follows the view's state: the hint and whether sending is possible.
    void refresh();

private:
    void popUp(QMenu* menu, QWidget* under);

    ComposeView& view_;
    ToolButton* attach_;
    RoundIconButton* templates_;
    QLabel* hint_;
    RoundIconButton* sendLater_;
    QPushButton* send_;
    QMenu* templatesMenu_;
    QMenu* sendLaterMenu_;
};

} // namespace tolvex
