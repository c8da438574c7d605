#pragma once

#include "content/compose_factory.h"
#include "gui/logic/list_key_command.h"
#include "gui/open_window.h"
#include "platform/front_gap_vector.h"
#include "platform/observation_registrar.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QKeyEvent;
class QLabel;
class QMenu;
class QTimer;

namespace tolvex {

class AppModel;
class MessageListRows;
class MessageListScroll;
class MessageRowDelegate;
struct StoredMessage;
class Spinner;
class UndoBar;

// The list area of the middle pane: one painted row per listed message (in the model's order, applied as
// edits so scroll and hover survive reloads), the older-mail row, the selection with its range anchor,
// the keys and the row menu, the placeholders over an empty list and the undo bar at the bottom edge.
// Keeps only view state (the anchor, which rows are in view); everything else is the model's. Main
// thread.
class MessageListBody final : public QWidget {
public:
    MessageListBody(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);
    ~MessageListBody() override;

    // Keyboard input goes to the list (after a click into it, or when the search palette closes).
    void focusList();

    // The selection operations of clicks and steps.
    void handleClick(std::int64_t rowID, bool command, bool shift);
    void moveSelection(int step, bool extend);
    // One key press of the focused list; false when it passes on.
    bool handleKeyPress(const ListKeyPress& press);
    // The row menu of a message row, built as it would pop up (owned by the caller).
    std::unique_ptr<QMenu> contextMenu(int row);

    std::optional<std::int64_t> anchor() const { return anchor_; }
    MessageListScroll* listView() const { return view_; }
    MessageListRows* rows() const { return rows_; }
    // How many rows the last refresh of the rows measured (the others kept their heights).
    std::size_t rowsMeasured() const { return measured_; }
    UndoBar* undoBar() const { return undoBar_; }
    // The placeholder over the list: its title and the line under it, or empty when none is shown.
    QString placeholderTitle() const;
    QString placeholderDetail() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The accessible text of a message row.
    QString describeRow(int row) const;
    void refreshRows();
    // The rows' keys and heights from those shown and the model's last edit of the list (new mail on top,
    // older rows below), when that edit is all that changed since they were made; false otherwise.
    bool followEdgeEdit(const FrontGapVector<StoredMessage>& listed,
                        const std::function<int(const StoredMessage&)>& heightOf,
                        std::vector<std::int64_t>& keys, std::vector<int>& heights);
    // Marks the model's selected rows selected in the view's selection model, which assistive
    // technology reads; the drawing follows the model itself.
    void mirrorSelection();
    void refreshOverlay();
    void placeOverlays();
    void scheduleViewCheck();
    void checkRowsInView();
    void press(QMouseEvent* event);
    void openMenu(QContextMenuEvent* event);
    void run(ListCommand command);
    void openCompose(std::optional<ComposeFactory::Kind> kind);
    // Makes the row alone the selection when it is not selected, then runs the action.
    void actOnRow(std::optional<std::int64_t> rowID, const std::function<void()>& action);
    std::vector<std::int64_t> listedIDs() const;
    int bottomSpace() const;

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::optional<std::int64_t> anchor_;
    // The selected row last scrolled into view.
    std::optional<std::int64_t> revealed_;
    MessageListRows* rows_;
    MessageListScroll* view_;
    MessageRowDelegate* delegate_;
    UndoBar* undoBar_;
    QWidget* placeholder_;
    QLabel* placeholderIcon_;
    QLabel* placeholderTitle_;
    QLabel* placeholderDetail_;
    Spinner* placeholderBusy_;
    QTimer* spinner_;
    // The keys of the rows in view (the visible rows and one page below) at the last check.
    std::set<std::int64_t> inView_;
    // What the shown rows' heights were made from, with the counts of writes it had then.
    std::optional<ObservationRegistrar::ReadStamps> rowStamps_;
    std::size_t measured_ = 0;
    bool olderMailInView_ = false;
    bool viewCheckScheduled_ = false;
    // How far the undo bar is in: 0 out of sight below the list, 1 in place.
    double barShown_ = 0;
};

} // namespace tolvex
