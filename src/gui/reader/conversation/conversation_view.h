// The open conversation as a column of bubbles in a scroll area: one Bubble per message of the model's
// conversation, kept per message id so its view state survives re-renders, with its body and attachments
// from the model. Sender names show when more than one other person writes. The view starts at the
// bottom and goes back there whenever a newer last message arrives; HTML bubbles make their web view
// only when they come near the visible part. Main thread.
#pragma once

#include "app/theme/accent_choice.h"
#include "gui/reader/web/message_web_view.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class Bubble;

class ConversationView final : public QWidget {
public:
    ConversationView(std::shared_ptr<AppModel> model, MessageWebView::Opener opener,
                     QWidget* parent = nullptr);

    // In the conversation's order.
    std::vector<Bubble*> bubbles() const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void pinToBottom();
    // Keeps the bubble at the top of the view while the layout settles (till scrolled by hand).
    void pinTo(Bubble* bubble);
    void makeNearWebViews();
    void scheduleNearCheck();

    std::shared_ptr<AppModel> model_;
    MessageWebView::Opener opener_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    // Keyed by message id; messages without one by their position, as negative keys.
    std::map<std::int64_t, Bubble*> bubbles_;
    std::vector<Bubble*> order_;
    std::optional<std::optional<std::int64_t>> lastID_;
    std::optional<AccentChoice> accent_;
    bool pinned_ = false;
    QPointer<Bubble> pinnedBubble_;
    std::optional<std::int64_t> chosenShown_;
    bool nearCheckScheduled_ = false;
};

} // namespace tolvex
