/*
 * Keeps a column of turn views in step with the model's askTurns. refresh, run through ModelWatch,
 * compares the turns with the copy last shown, keeps the matching views at the front and replaces
 * the rest, so that views_ and shown_ stay parallel. A change of the turns then queues
 * scrollToNewest, and while following_ is set the event filter queues it again whenever the
 * content is resized.
 */
#include "gui/ai/chat_transcript.h"

#include "app/theme/theme_settings.h"
#include "gui/ai/chat_turn_view.h"
#include "gui/model_watch.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

ChatTranscript::ChatTranscript(std::shared_ptr<AppModel> model, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), stack_(nullptr),
      animation_(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    setObjectName(QStringLiteral("chatTranscript"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    auto* const content = new QWidget(this);
    content->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(20, 10, 20, 10);
    stack_->setSpacing(22);
    // The stretch stays the last item: it takes the spare height when the turns are few, so they
    // sit at the top.
    stack_->addStretch(1);
    setWidget(content);
    // setWidget fills the content's background; the pane's own shows through instead.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    animation_->setDuration(250);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QPropertyAnimation::finished, this, [this] { following_ = false; });
    ModelWatch::watch(this, [this] { refresh(); });
}

void ChatTranscript::refresh() {
    const std::vector<AppModel::AskTurn>& turns = model_->askTurns.get();
    // The turns draw their marks in the accent.
    const AccentChoice accent = *ThemeSettings::shared().accent;
    // accentShown_ is empty before the first pass and so equals no accent.
    const bool sameAccent = accentShown_ == accent;
    if (built_ && turns == shown_ && sameAccent) {
        return;
    }
    const bool first = !built_;
    const bool changed = !first && turns != shown_;
    built_ = true;
    accentShown_ = accent;
    // Views of turns that are unchanged at their place stay.
    std::size_t kept = 0;
    // Only an equal run from the start is kept. With A, B, C shown and A, B2, C now, kept ends at
    // 1: B and C go, B2 and C are built. A new accent keeps none.
    while (sameAccent && kept < turns.size() && kept < shown_.size() && turns[kept] == shown_[kept]) {
        ++kept;
    }
    while (views_.size() > kept) {
        ChatTurnView* const view = views_.back();
        views_.pop_back();
        stack_->removeWidget(view);
        // deleteLater acts only back in the event loop; hidden, the old view does not show until
        // then.
        view->hide();
        view->deleteLater();
    }
    for (std::size_t index = kept; index < turns.size(); ++index) {
        auto* const view = new ChatTurnView(model_, turns[index], widget());
        stack_->insertWidget(static_cast<int>(index), view);
        views_.push_back(view);
    }
    shown_ = turns;
    if (changed && !turns.empty()) {
        // After the new views are laid out.
        following_ = true;
        QTimer::singleShot(0, this, [this] { scrollToNewest(); });
    }
}

void ChatTranscript::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && built_) {
        // Made anew in place, without the scroll of a change of the turns.
        built_ = false;
        // With shown_ empty, refresh keeps no view even though the turns and the accent are the
        // same.
        shown_.clear();
        refresh();
    }
}

void ChatTranscript::scrollToNewest() {
    if (views_.empty()) {
        return;
    }
    widget()->layout()->activate();
    const QWidget* const last = views_.back();
    // QRect's bottom is the last row inside, hence the 1. A view at 500 with height 300 ends at
    // 800; in a viewport 600 high the target is 200. Content that fits leaves the bar no range,
    // and the target is its minimum.
    const int bottom = last->geometry().bottom() + 1;
    QScrollBar* const bar = verticalScrollBar();
    const int target = qBound(bar->minimum(), bottom - viewport()->height(), bar->maximum());
    target_ = target;
    // A running scroll is only redirected; starting it again would restart its 250 ms at each
    // growth.
    if (animation_->state() == QAbstractAnimation::Running) {
        animation_->setEndValue(target);
        return;
    }
    animation_->setStartValue(bar->value());
    animation_->setEndValue(target);
    animation_->start();
}

bool ChatTranscript::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::Resize && following_) {
        // Queued, so that the base filter below has first fitted the scroll bar's range to the new
        // size.
        QTimer::singleShot(0, this, [this] { scrollToNewest(); });
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace tolvex
