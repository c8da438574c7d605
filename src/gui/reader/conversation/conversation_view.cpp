/*
 * Mirrors the model's conversation into a scrolled column of bubbles and holds the scroll position
 * while their heights settle. refresh reuses, makes, orders and deletes bubbles, then pins the
 * view to the bottom or to a chosen message when either has changed. A pin is applied again when
 * the scroll range changes and lasts until the user scrolls. Scrolling, resizing and refreshing
 * also lead to a deferred check, makeNearWebViews, which has the HTML boxes near the viewport make
 * their web views.
 */
#include "gui/reader/conversation/conversation_view.h"

#include "app/app_model.h"
#include "app/theme/text_size.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/bubble_rules.h"
#include "gui/model_watch.h"
#include "gui/reader/conversation/bubble.h"
#include "gui/reader/conversation/html_box.h"
#include "gui/theme/focus_ring.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace tolvex {

ConversationView::ConversationView(std::shared_ptr<AppModel> model, MessageWebView::Opener opener,
                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)), opener_(std::move(opener)), scroll_(new QScrollArea(this)),
      column_(new QWidget), columnLayout_(new QVBoxLayout(column_)) {
    setObjectName(QStringLiteral("conversation"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
    columnLayout_->setContentsMargins(16, 16, 16, 16);
    columnLayout_->setSpacing(14);
    // The stretch stays last, since bubbles are inserted by index before it; it takes up the spare
    // height, so a short conversation sits at the top.
    columnLayout_->addStretch(1);
    scroll_->setWidget(column_);
    FocusRing::attach(scroll_, 14);

    QScrollBar* const bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // Bubbles can grow long after they are placed, as when a page reports its height, so the
        // pin is applied on each range change. At most one of the two pins is set at a time.
        if (pinned_) {
            bar->setValue(maximum);
        } else if (pinnedBubble_) {
            bar->setValue(pinnedBubble_->y() - columnLayout_->contentsMargins().top());
        }
        scheduleNearCheck();
    });
    connect(bar, &QScrollBar::valueChanged, this, [this] { scheduleNearCheck(); });
    // Scrolling by hand (the bar, the wheel, keys) lets go of the bottom.
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
        // The bar emits actionTriggered for user actions but not for setValue, so the scrolling
        // done by a pin doesn't undo it.
        pinned_ = false;
        pinnedBubble_ = nullptr;
    });
    scroll_->viewport()->installEventFilter(this);

    ModelWatch::watch(this, [this] { refresh(); });
}

std::vector<Bubble*> ConversationView::bubbles() const {
    return order_;
}

void ConversationView::refresh() {
    const std::vector<StoredMessage>& conversation = model_->conversation.get();
    const std::map<std::int64_t, StoredBody>& bodies = model_->conversationBodies.get();
    const std::map<std::int64_t, std::vector<MailAttachment>>& attachments = model_->attachments.get();
    const double textScale = scale(ThemeSettings::shared().messageTextSize.get());
    // Own bubbles are filled with the accent colour, read while painting.
    if (const AccentChoice accent = ThemeSettings::shared().accent.get(); accent != accent_) {
        accent_ = accent;
        // Bubble::Inputs holds no accent, so setInputs would see no difference; repainting the
        // column covers the bubbles in it.
        column_->update();
    }
    const bool showSender = BubbleRules::showsSenderNames(
        conversation, [this](const StoredMessage& message) { return model_->isFromMe(message); });

    std::map<std::int64_t, Bubble*> kept;
    std::vector<Bubble*> order;
    for (std::size_t index = 0; index < conversation.size(); ++index) {
        const StoredMessage& message = conversation[index];
        // Messages without an id get -1 at index 0, -2 at index 1 and so on, which keeps them
        // apart from ids of zero or more. Such a bubble is tied to its position, not to its
        // message.
        const std::int64_t key = message.id ? *message.id : -1 - static_cast<std::int64_t>(index);
        Bubble* bubble = nullptr;
        if (const auto found = bubbles_.find(key); found != bubbles_.end()) {
            bubble = found->second;
            // Taking reused bubbles out leaves in bubbles_ just those whose messages are gone,
            // which are deleted after the loop.
            bubbles_.erase(found);
        } else {
            bubble = new Bubble(model_, opener_, column_);
        }
        Bubble::Inputs inputs;
        inputs.message = message;
        inputs.mine = model_->isFromMe(message);
        inputs.showSender = showSender;
        inputs.scale = textScale;
        if (message.id) {
            if (const auto body = bodies.find(*message.id); body != bodies.end()) {
                inputs.stored = body->second;
            }
            if (const auto files = attachments.find(*message.id); files != attachments.end()) {
                inputs.attachments = files->second;
            }
        }
        // Cheap for an unchanged message: setInputs returns early on equal inputs.
        bubble->setInputs(std::move(inputs));
        kept[key] = bubble;
        order.push_back(bubble);
    }
    // Deleting a bubble also removes it from the layout, which has to happen before the indexes
    // are compared below. pinnedBubble_ is a QPointer and becomes null by itself if its bubble
    // goes.
    for (const auto& [key, gone] : bubbles_) {
        delete gone;
    }
    bubbles_ = std::move(kept);
    for (std::size_t index = 0; index < order.size(); ++index) {
        // Only misplaced bubbles are moved. With A and B in place and a new X in front, X is
        // inserted at 0, and A and B are then already at 1 and 2.
        if (columnLayout_->indexOf(order[index]) != static_cast<int>(index)) {
            columnLayout_->removeWidget(order[index]);
            columnLayout_->insertWidget(static_cast<int>(index), order[index]);
        }
        // A child added to a parent that is already visible stays hidden until it is shown.
        order[index]->show();
    }
    order_ = std::move(order);

    const std::optional<std::int64_t> lastID = conversation.empty() ? std::nullopt : conversation.back().id;
    // The outer optional is empty until the first refresh, so the first fill isn't taken for a new
    // message. Later, a last id going from 41 to 42 pins the view, and so does one going to or
    // from no id.
    if (lastID_ && *lastID_ != lastID) {
        pinToBottom();
    }
    lastID_ = lastID;
    // The message picked in the search palette, in view in place of the newest.
    const std::optional<std::int64_t> chosen = model_->chosenMessage.get();
    // A chosen message that has no bubble yet leaves chosenShown_ alone, so later refreshes try
    // again. Once shown it is remembered, so further refreshes don't pull the user back to it.
    // Clearing the choice resets this, and the same message can be picked again. This runs after
    // pinToBottom so that the choice wins.
    if (chosen != chosenShown_) {
        const auto found = chosen ? bubbles_.find(*chosen) : bubbles_.end();
        if (found != bubbles_.end()) {
            pinTo(found->second);
            chosenShown_ = chosen;
        } else if (!chosen) {
            chosenShown_ = std::nullopt;
        }
    }
    scheduleNearCheck();
}

void ConversationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A message chosen while the view was hidden keeps its pin; otherwise showing the view goes to
    // the bottom.
    if (pinnedBubble_) {
        pinTo(pinnedBubble_);
    } else {
        pinToBottom();
    }
}

void ConversationView::pinTo(Bubble* bubble) {
    pinned_ = false;
    pinnedBubble_ = bubble;
    // Run at once and again in the next event loop turn, when the layout may have moved the
    // bubble. Taking off the top margin leaves it visible above: a bubble at y 516 gives a scroll
    // value of 500. The check is for a bubble deleted, or a pin dropped, in between.
    const auto place = [this] {
        if (pinnedBubble_) {
            scroll_->verticalScrollBar()->setValue(pinnedBubble_->y() -
                                                   columnLayout_->contentsMargins().top());
        }
    };
    place();
    QTimer::singleShot(0, this, place);
}

void ConversationView::pinToBottom() {
    pinnedBubble_ = nullptr;
    pinned_ = true;
    QScrollBar* const bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The layout settles in a later turn; the range change puts the view at the new bottom.
    QTimer::singleShot(0, this, [this] {
        // The user may have scrolled before this turn came, and then the view must stay where it
        // is.
        if (pinned_) {
            scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
        }
    });
}

bool ConversationView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Wheel)) {
        // The event is only observed here and goes on to the scroll area, which does the
        // scrolling.
        if (event->type() == QEvent::Wheel) {
            pinned_ = false;
            pinnedBubble_ = nullptr;
        }
        scheduleNearCheck();
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationView::scheduleNearCheck() {
    // Many scroll and range signals in one turn end up as a single check.
    if (nearCheckScheduled_) {
        return;
    }
    nearCheckScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change made during it can schedule another.
        nearCheckScheduled_ = false;
        makeNearWebViews();
    });
}

void ConversationView::makeNearWebViews() {
    if (!isVisible()) {
        return;
    }
    // Within one viewport's height above or below what is shown.
    const QRect visible = scroll_->viewport()->rect();
    // A viewport 600 high gives a band from -600 to 1200 in viewport coordinates.
    const QRect near = visible.adjusted(0, -visible.height(), 0, visible.height());
    for (Bubble* const bubble : order_) {
        HtmlBox* const box = bubble->htmlBox();
        // A box that has its web view is passed over, so scrolling away and back doesn't make it
        // again.
        if (box == nullptr || box->webView() != nullptr) {
            continue;
        }
        // Mapping to the viewport takes the current scroll position into account.
        const QRect placed(box->mapTo(scroll_->viewport(), QPoint(0, 0)), box->size());
        if (placed.intersects(near)) {
            box->makeWebView(scroll_->verticalScrollBar());
        }
    }
}

} // namespace tolvex
