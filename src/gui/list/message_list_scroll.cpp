/*
 * Draws and scrolls the rows in a QListView whose own item layout is bypassed: painting, hit
 * testing and scrolling all read pixel positions from the rows object and shift them by the scroll
 * offset. A layout pass therefore only sets the contents size and scroll range and asks for a
 * repaint. Presses, menu requests and keys go to callbacks instead of the stock handling, and
 * another callback reports resizes and scrolls. The hovered row is tracked from viewport events
 * and scrolling, and the paint code reads it.
 */
#include "gui/list/message_list_scroll.h"

#include "gui/list/message_list_rows.h"

#include <QAccessible>
#include <QCursor>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStylePainter>

#include <algorithm>

namespace tolvex {

MessageListScroll::MessageListScroll(MessageListRows* rows, QWidget* parent)
    : QListView(parent), rows_(rows) {
    // Clicks and keys never reach the view's own handling: the body mirrors the model's selection into
    // the selection model, and this mode tells assistive technology that several rows can be chosen.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With per-pixel scrolling the vertical offset is in pixels, the unit of the rows' tops;
    // per-item scrolling would break the sums in rowRect and indexAt.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Makes Qt send the viewport the hover events from which viewportEvent keeps hover_.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // The base view listens to the same object that rows_ reads positions from, so its row signals
    // and the geometry used here describe one list.
    setModel(rows_);
}

bool MessageListScroll::isListRow(const QModelIndex& index) const {
    return index.isValid() && index.model() == rows_ && index.column() == 0 &&
           index.parent() == rootIndex() && index.row() < rows_->rowCount();
}

// Converts list coordinates to viewport coordinates: a row with its top at 300 lies at 180 when
// scrolled by 120. It runs no pending layout, so callers outside painting do that first.
QRect MessageListScroll::rowRect(int row) const {
    return {-horizontalOffset(), rows_->top(row) - verticalOffset(), viewport()->width(), rows_->height(row)};
}

QRect MessageListScroll::visualRect(const QModelIndex& index) const {
    if (!isListRow(index)) {
        return {};
    }
    // A pending layout can shorten the scroll range and so move the offset; running it first keeps
    // the rectangle in line with what will be shown. The cast is needed because the base declares
    // this method const.
    const_cast<MessageListScroll*>(this)->executeDelayedItemsLayout();
    return rowRect(index.row());
}

QModelIndex MessageListScroll::indexAt(const QPoint& point) const {
    const_cast<MessageListScroll*>(this)->executeDelayedItemsLayout();
    const int row = rows_->rowAt(point.y() + verticalOffset());
    // rowAt gives the last row for a point below the list's end, so the rectangle test is what
    // turns such a point into no index.
    if (row < 0 || row >= rows_->rowCount() || !rowRect(row).contains(point)) {
        return {};
    }
    return rows_->index(row);
}

void MessageListScroll::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!isListRow(index)) {
        return;
    }
    const QRect rect = visualRect(index);
    // A row of height 0 has an invalid rectangle and nothing to bring into view.
    if (!rect.isValid()) {
        return;
    }
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    // The rectangle is relative to the viewport, so its top is exactly the distance to scroll to
    // bring the row to the upper edge.
    if (hint == PositionAtTop || above) {
        value += rect.top();
    } else if (hint == PositionAtBottom || below) {
        // In a viewport 500 high, a row from 480 to 539 scrolls by 40 and ends on the last pixel
        // line. The smaller value wins so that a row taller than the viewport shows its top rather
        // than its end.
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    } else if (hint == PositionAtCenter) {
        // In the same viewport, a row 60 high with its top at 480 moves by 480 - 220 = 260. The
        // scroll bar clamps the result to its range.
        value += rect.top() - (area.height() - rect.height()) / 2;
    }
    verticalScrollBar()->setValue(value);
}

void MessageListScroll::doItemsLayout() {
    // The rows know their places; what is left of a layout is the scroll range and a repaint. Showing
    // a scroll bar resizes the view, which must not start another layout.
    const State before = state();
    // QListView's resize handling lays out again only in the idle state, so another state is held
    // during the pass and the previous one is put back.
    setState(ExpandingState);
    // Calls the grandparent on purpose: QListView's version would compute its own item positions.
    // This one reaches updateGeometries below and repaints.
    QAbstractItemView::doItemsLayout();
    setState(before);
}

void MessageListScroll::updateGeometries() {
    // The stock view sets its scroll range from the size its layout found: give it the rows' size.
    resizeContents(viewport()->width(), rows_->totalHeight());
    QListView::updateGeometries();
}

void MessageListScroll::paintEvent(QPaintEvent* event) {
    QAbstractItemDelegate* const delegate = itemDelegate();
    if (delegate == nullptr) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QStylePainter painter(viewport());
    const QModelIndex current = currentIndex();
    const QItemSelectionModel* const marks = selectionModel();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const QRect area = event->rect();
    const int offset = verticalOffset();
    // Starts at the row that holds the top of the exposed area, or at row 0 when the area begins
    // above the list. QRect's bottom is inclusive, so a row whose top is on that line is still
    // drawn.
    for (int row = std::max(0, rows_->rowAt(area.top() + offset));
         row < rows_->rowCount() && rows_->top(row) <= area.bottom() + offset; ++row) {
        const QModelIndex index = rows_->index(row);
        option.rect = rowRect(row);
        // The option is shared by the rows, so its state starts afresh for each one; otherwise a
        // selected or focused mark would carry over to the rows after it.
        option.state = state;
        if (marks != nullptr && marks->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        // In an enabled view the row's own flags decide, so the bottom space gets the disabled
        // look; a disabled view keeps its state for the whole list.
        if (enabled) {
            const bool rowEnabled = (rows_->flags(index) & Qt::ItemIsEnabled) != 0;
            option.state.setFlag(QStyle::State_Enabled, rowEnabled);
            option.palette.setCurrentColorGroup(rowEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
        }
        option.state.setFlag(QStyle::State_MouseOver, index == hover_);
        delegate->paint(&painter, option, index);
    }
}

void MessageListScroll::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (selectionModel() == nullptr) {
        return;
    }
    // The rectangle arrives in viewport coordinates, while rowAt expects the list's own.
    const QRect area = rect.normalized().translated(horizontalOffset(), verticalOffset());
    const int first = std::max(0, rows_->rowAt(area.top()));
    int last = std::min(rows_->rowCount() - 1, rows_->rowAt(area.bottom()));
    QItemSelection selection;
    if (rect.width() == 1 && rect.height() == 1) {
        // A press selects the one row under it.
        if (last >= 0 && (rows_->flags(rows_->index(last)) & Qt::ItemIsEnabled)) {
            selection.select(rows_->index(last), rows_->index(last));
        }
    } else if (first <= last) {
        selection.select(rows_->index(first), rows_->index(last));
    }
    selectionModel()->select(selection, command);
}

void MessageListScroll::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The stock view names the row to assistive technology by its place in its own layout.
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent focusEvent(this, QAccessible::Focus);
        focusEvent.setChild(current.row());
        QAccessible::updateAccessibility(&focusEvent);
    }
}

void MessageListScroll::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (QAccessible::isActive()) {
        // Only the first added row is announced, and likewise the first removed one; value(0)
        // yields an invalid index when there is none.
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent addEvent(this, QAccessible::SelectionAdd);
            addEvent.setChild(added.row());
            QAccessible::updateAccessibility(&addEvent);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent removeEvent(this, QAccessible::SelectionRemove);
            removeEvent.setChild(removed.row());
            QAccessible::updateAccessibility(&removeEvent);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

bool MessageListScroll::viewportEvent(QEvent* event) {
    // The hovered row, as the base view keeps it for itself.
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        hover_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void MessageListScroll::verticalScrollbarValueChanged(int value) {
    QListView::verticalScrollbarValueChanged(value);
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    // Scrolling moves the rows under a still pointer without a mouse event, so the hovered row is
    // looked up again.
    if (viewport()->rect().contains(cursor)) {
        hover_ = indexAt(cursor);
    }
}

void MessageListScroll::keyPressEvent(QKeyEvent* event) {
    // The callback has first claim on each key. Returning false leaves the scrolling keys to this
    // view, and the rest are ignored so that Qt offers them to the parent widget.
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
    // Accepted even without a callback, so the press does not travel on to the parent widget.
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
    // Runs after the base has handled the resize, so the callback sees the new viewport size.
    if (onViewChange) {
        onViewChange();
    }
}

void MessageListScroll::scrollContentsBy(int dx, int dy) {
    // What the stock view does, without its own layout's positions.
    scrollDirtyRegion(dx, dy);
    // Shifts the pixels already drawn, so that only the uncovered strip needs painting.
    viewport()->scroll(dx, dy);
    if (onViewChange) {
        onViewChange();
    }
}

} // namespace tolvex
