/*
 * Paints a rounded ring in the accent and offers a widget that keeps such a ring over another
 * widget. Events filtered from the target and the application's focus changes all lead to
 * follow(), which works out visibility, parent, geometry and stacking anew, so no focus state is
 * stored.
 */
#include "gui/theme/focus_ring.h"

#include "gui/theme/theme_colors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tolvex {

void paintFocusRing(QPainter& painter, const QRectF& area, const double radius, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accentColor(widget), 1.5));
    // The pen is centred on its path, so an inset of half its 1.5 width keeps the stroke inside
    // the area; the radius shrinks equally, 17 to 16.25, and stops at 0 for square corners.
    const double inner = std::max(0.0, radius - 0.75);
    painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), inner, inner);
    painter.restore();
}

FocusRing* FocusRing::attach(QWidget* target, const double radius, const QMargins outset, const Reach reach) {
    return new FocusRing(target, radius, outset, reach);
}

FocusRing::FocusRing(QWidget* target, const double radius, const QMargins outset, const Reach reach)
    // Inside the target until it has a parent to lie over it in.
    : QWidget(target->parentWidget() != nullptr ? target->parentWidget() : target), target_(target),
      radius_(radius), outset_(outset), reach_(reach) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target->installEventFilter(this);
    // The ring is usually the target's sibling, not its child, so the target's deletion would not
    // remove it.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    connect(qApp, &QApplication::focusChanged, this, [this] { follow(); });
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow() {
    const QWidget* const focus = QApplication::focusWidget();
    // target_ becomes null when the target dies, while the ring lives on until its deferred
    // deletion and may still get a focus change.
    const bool focused = target_ && focus && target_->isVisible() &&
                         (focus == target_ || (reach_ == Reach::within && target_->isAncestorOf(focus)));
    if (!focused) {
        hide();
        return;
    }
    if (target_->parentWidget() != nullptr && parentWidget() != target_->parentWidget()) {
        // setParent() hides the widget; the show() below brings it back.
        setParent(target_->parentWidget());
    }
    // A child is clipped to its parent, so inside the target the outset is left out.
    if (parentWidget() == target_) {
        setGeometry(target_->rect());
    } else {
        setGeometry(target_->geometry().marginsAdded(outset_));
    }
    show();
    raise();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), radius_, this);
}

} // namespace tolvex
