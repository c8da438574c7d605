// The scrolling column of the message list: a list view whose keys, clicks and context menu go to the
// list body (its selection model only mirrors the model's selection; it draws no focus ring), and which
// tells the body when it scrolls or changes size. Main thread.
#pragma once

#include <QListView>

#include <functional>

namespace tolvex {

class MessageListScroll final : public QListView {
public:
    explicit MessageListScroll(QWidget* parent = nullptr);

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
};

} // namespace tolvex
