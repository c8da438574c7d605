#include "gui/theme/tip.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tolvex {

class TipBubble final : public QWidget {
public:
    TipBubble(QWidget* parent, const QString& text) : QWidget(parent), text_(text) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetricsF metrics(themeFont(11.5));
        // Room for the shadow around the 24-point-high bubble.
        resize(qCeil(metrics.horizontalAdvance(text_)) + 16 + 2 * margin, 24 + 2 * margin);
    }

    static constexpr int margin = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bubble = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
        QPainterPath shape;
        shape.addRoundedRect(bubble, 6, 6);
        // A soft shadow, 2 down: a few widening outlines of falling opacity.
        for (int step = 6; step >= 1; --step) {
            QPainterPath spread;
            spread.addRoundedRect(bubble.adjusted(-step, -step + 2, step, step + 2), 6 + step, 6 + step);
            painter.fillPath(spread, QColor(0, 0, 0, static_cast<int>(0.18 * 255 / 6 / step * 2)));
        }
        painter.fillPath(shape, resolved(surfaceColor(ThemeSettings::shared()), this));
        painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
        painter.drawPath(shape);
        painter.setFont(themeFont(11.5));
        painter.setPen(primaryText(this, 1.0));
        painter.drawText(bubble, Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
};

namespace {

// The tip's state stands for the tip: once it is gone, `show` must not run.
Task<void> waitThenShow(std::weak_ptr<void> alive, std::function<void()> show) {
    co_await sleepFor(std::chrono::milliseconds(550));
    if (isTaskCancelled() || alive.expired()) {
        co_return;
    }
    show();
}

} // namespace

Tip* Tip::attach(QWidget* host, RunLoop& loop, const QString& text, bool above, Anchor anchor) {
    return new Tip(host, loop, text, above, anchor);
}

Tip::Tip(QWidget* host, RunLoop& loop, const QString& text, bool above, Anchor anchor)
    : QObject(host), host_(host), loop_(loop), text_(text), above_(above), anchor_(anchor),
      state_(std::make_shared<State>()) {
    host->installEventFilter(this);
    host->setAccessibleDescription(text);
}

Tip::~Tip() {
    pending_.cancel();
    removeBubble();
}

void Tip::removeBubble() {
    // Hidden now, deleted later: a Hide comes while Qt hides the window's children from a list it holds,
    // and the bubble is one of them.
    if (TipBubble* const bubble = bubble_.data()) {
        bubble_ = nullptr;
        bubble->hide();
        bubble->deleteLater();
    }
}

QWidget* Tip::bubble() const {
    return bubble_.data();
}

void Tip::setText(const QString& text) {
    text_ = text;
    host_->setAccessibleDescription(text);
}

bool Tip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_) {
        switch (event->type()) {
        case QEvent::Enter:
            entered();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
            left();
            break;
        case QEvent::EnabledChange:
            // A disabled host gets no Leave.
            if (!host_->isEnabled()) {
                left();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Tip::entered() {
    pending_.cancel();
    const std::weak_ptr<void> alive = state_;
    pending_ = spawn(loop_, waitThenShow(alive, [this] { show(); }));
}

void Tip::left() {
    pending_.cancel();
    state_->shown = false;
    removeBubble();
}

void Tip::show() {
    // Not over an open menu (its host gets no Leave while the menu holds the pointer), nor for a host
    // that is gone or disabled.
    if (QApplication::activePopupWidget() != nullptr || !host_->isVisible() || !host_->isEnabled()) {
        return;
    }
    state_->shown = true;
    removeBubble();
    bubble_ = new TipBubble(host_->window(), text_);
    place();
    // Fades in with an ease-out over 0.12 s; leaving removes it at once.
    auto* const fade = new QGraphicsOpacityEffect(bubble_);
    fade->setOpacity(0);
    bubble_->setGraphicsEffect(fade);
    auto* const animation = new QPropertyAnimation(fade, "opacity", bubble_);
    animation->setDuration(120);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    bubble_->show();
    bubble_->raise();
}

void Tip::place() {
    QWidget* const window = host_->window();
    const QRect host(host_->mapTo(window, QPoint(0, 0)), host_->size());
    const int width = bubble_->width() - 2 * TipBubble::margin;
    int left = host.left();
    if (anchor_ == Anchor::center) {
        left = host.center().x() + 1 - width / 2;
    } else if (anchor_ == Anchor::trailing) {
        left = host.right() + 1 - width;
    }
    const int top = above_ ? host.top() - 30 : host.bottom() + 1 + 30 - 24;
    bubble_->move(left - TipBubble::margin, top - TipBubble::margin);
}

} // namespace tolvex
