/*
 * Keeps a child widget of the lower window placed and painted as the shadow of a floating one.
 * Events of both windows and changes of focus lead to follow(), which decides whether the shadow
 * shows and where; painting uses the rectangle it stored.
 */
#include "gui/theme/window_shadow.h"

#include "gui/theme/soft_shadow.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>

namespace tolvex {
namespace {

// Whether the active window is `floating` or one of its own (a dialog of it).
bool isInFront(const QWidget& floating) {
    // Climbs from the active window through its parents, so a dialog opened from a dialog of
    // `floating` counts too. With no window of the app active the answer is false.
    for (const QWidget* active = QApplication::activeWindow(); active != nullptr;
         active = active->parentWidget()) {
        if (active == &floating) {
            return true;
        }
    }
    return false;
}

} // namespace

WindowShadow::WindowShadow(QWidget& floating, QWidget& under) : QWidget(&under), floating_(&floating) {
    setObjectName(QStringLiteral("windowShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    floating.installEventFilter(this);
    under.installEventFilter(this);
    connect(&floating, &QObject::destroyed, this, [this] { delete this; });
    // Focus can leave a dialog of `floating` without an event on either watched window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { follow(); });
    follow();
}

bool WindowShadow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
        follow();
        break;
    case QEvent::ChildAdded:
        // Above the window's other children.
        if (watched == parent() && isVisible()) {
            raise();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WindowShadow::follow() {
    QWidget* const under = parentWidget();
    if (!floating_ || !floating_->isVisible() || floating_->isMinimized() || !isInFront(*floating_)) {
        hide();
        return;
    }
    panel_ = QRect(under->mapFromGlobal(floating_->geometry().topLeft()), floating_->size());
    // Clipped to the lower window; empty when the floating one lies wholly beyond it, shadow
    // included.
    const QRect reach = panel_.marginsAdded(sheetShadowReach).intersected(under->rect());
    if (reach.isEmpty()) {
        hide();
        return;
    }
    setGeometry(reach);
    raise();
    show();
    update();
}

void WindowShadow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // `panel_` is in the parent's coordinates: with this widget at (80, 90), a panel at (100, 100)
    // is drawn at (20, 10).
    painter.translate(-pos());
    paintSheetShadow(painter, panel_, 0);
}

} // namespace tolvex
