// The scrolling column of the message list: a list view whose keys, clicks and context menu go to the
// list body (its selection model only mirrors the model's selection; it draws no focus ring), and which
// tells the body when it scrolls or changes size. Main thread.
//
// The rows lie where the list's rows say (`MessageListRows::top`), as the stock list view would lay them
// out, so that a change of the list never asks every row for its size again; the view's placing,
// hit-testing, scrolling to a row and painting read those positions.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

#include <functional>

namespace tolvex {

class MessageListRows;

class MessageListScroll final : public QListView {
public:
    explicit MessageListScroll(MessageListRows* rows, QWidget* parent = nullptr);

    // True when the press was taken; an ignored press passes on to the window.
    std::function<bool(QKeyEvent*)> onKey;
    std::function<void(QMouseEvent*)> onPress;
    std::function<void(QContextMenuEvent*)> onContextMenu;
    // After a scroll or a change of size.
    std::function<void()> onViewChange;

    // Lays out the rows now instead of at the next turn of the loop.
    void layoutNow() { executeDelayedItemsLayout(); }
    // Lays out the rows again at the next turn (their heights changed).
    void relayout() { scheduleDelayedItemsLayout(); }

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    bool viewportEvent(QEvent* event) override;
    void verticalScrollbarValueChanged(int value) override;

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    MessageListRows* rows_;
    QPersistentModelIndex hover_;

    // A row's place in the viewport, without laying out first.
    QRect rowRect(int row) const;
    bool isListRow(const QModelIndex& index) const;
};

} // namespace tolvex
