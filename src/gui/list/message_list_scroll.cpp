#include "gui/list/message_list_scroll.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace tolvex {

MessageListScroll::MessageListScroll(QWidget* parent) : QListView(parent) {
    // Clicks and keys never reach the view's own handling: the body mirrors the model's selection into
    // the selection model, and this mode tells assistive technology that several rows can be chosen.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void MessageListScroll::keyPressEvent(QKeyEvent* event) {
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Scrolling only: the list keeps its own selection in the model.
        if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
            verticalScrollBar()->setValue(event->key() == Qt::Key_Home ? verticalScrollBar()->minimum()
                                                                       : verticalScrollBar()->maximum());
        } else {
            verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageUp
                                                   ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderPageStepAdd);
        }
        event->accept();
        return;
    default:
        event->ignore();
    }
}

void MessageListScroll::mousePressEvent(QMouseEvent* event) {
    if (onPress) {
        onPress(event);
    }
    event->accept();
}

void MessageListScroll::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void MessageListScroll::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click of a double click is one more click.
    mousePressEvent(event);
}

void MessageListScroll::mouseMoveEvent(QMouseEvent* event) {
    // Hover is tracked by the view's viewport events; no drag selection.
    event->accept();
}

void MessageListScroll::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu) {
        onContextMenu(event);
    }
    event->accept();
}

void MessageListScroll::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (onViewChange) {
        onViewChange();
    }
}

void MessageListScroll::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    if (onViewChange) {
        onViewChange();
    }
}

} // namespace tolvex
