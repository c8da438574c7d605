// The conversation's turns, oldest first, in a scroll area; every turn is built. Whenever the turns
// change (not when first shown) it scrolls, animated, so that the newest turn's bottom meets the bottom
// of the visible area. A turn's view is made anew when the turn changes, and every view with a new look
// (they take their colours when made). Main thread.
#pragma once

#include "app/app_model.h"
#include "app/theme/accent_choice.h"

#include <QScrollArea>

#include <memory>
#include <optional>
#include <vector>

class QPropertyAnimation;
class QVBoxLayout;

namespace tolvex {

class ChatTurnView;

class ChatTranscript final : public QScrollArea {
    Q_OBJECT

public:
    explicit ChatTranscript(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    const std::vector<ChatTurnView*>& turnViews() const { return views_; }
    // Where the last automatic scroll went; none before the first.
    std::optional<int> scrollTarget() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void scrollToNewest();

    std::shared_ptr<AppModel> model_;
    QVBoxLayout* stack_;
    std::vector<AppModel::AskTurn> shown_;
    std::vector<ChatTurnView*> views_;
    bool built_ = false;
    std::optional<int> target_;
    std::optional<AccentChoice> accentShown_;
    // From a change of the turns until the scroll has ended: the content's later growth moves the target.
    bool following_ = false;
    QPropertyAnimation* animation_;
};

} // namespace tolvex
