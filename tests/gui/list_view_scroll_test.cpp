// The list's scrolling column places, hit-tests, scrolls to and paints its rows where a stock list view
// over the same rows does, through changes of the rows, their heights and the scroll position.
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "qt_application.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QHoverEvent>
#include <QListView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

namespace tolvex::test {
namespace {

// Sizes rows as the list's delegate does and records what each paint is asked to draw.
class RecordingDelegate final : public QAbstractItemDelegate {
public:
    // Keeps a reference to the rows, so each size request reads the current height and changed
    // heights count as soon as a view lays itself out again.
    explicit RecordingDelegate(const MessageListRows& rows) : rows_(rows) {}

    using Painted = std::tuple<int, QRect, bool, bool, bool>;
    // Row, rectangle, then whether it is selected, under the pointer and enabled. Mutable, because
    // paint is const.
    mutable std::vector<Painted> painted;

    void paint(QPainter*, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painted.emplace_back(index.row(), option.rect, (option.state & QStyle::State_Selected) != 0,
                             (option.state & QStyle::State_MouseOver) != 0,
                             (option.state & QStyle::State_Enabled) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {option.rect.width(), rows_.height(index.row())};
    }

private:
    const MessageListRows& rows_;
};

// Both views share one model, so a difference between them can come only from the views. The
// fixture changes rows, size and scroll position on both alike, then compares geometry,
// hit-testing, painting and scrolling.
class ListViewScroll : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qtApplication(); }

    // Declared first, as the column and the delegates below are built from it and must be
    // destroyed before it.
    MessageListRows rows;
    MessageListScroll ours{&rows};
    QListView stock;
    RecordingDelegate ourPaints{rows};
    RecordingDelegate stockPaints{rows};

    void SetUp() override {
        // The stock view set up as the column sets itself up.
        stock.setModel(&rows);
        stock.setSelectionMode(QAbstractItemView::ExtendedSelection);
        stock.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        stock.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        stock.setUniformItemSizes(false);
        stock.setFrameShape(QFrame::NoFrame);
        stock.setMouseTracking(true);
        stock.viewport()->setAttribute(Qt::WA_Hover);
        stock.verticalScrollBar()->setSingleStep(24);
        // Each view has a delegate of its own, so their paints are recorded apart.
        ours.setItemDelegate(&ourPaints);
        stock.setItemDelegate(&stockPaints);
        for (QListView* view : views()) {
            view->resize(320, 500);
            view->show();
        }
    }

    // As plain list views, both can be driven by the same calls.
    std::vector<QListView*> views() { return {&ours, &stock}; }

    // Rows keyed 1 to `count` (and the keys in `extra` on top), of heights taken in turn from a few.
    static std::vector<std::int64_t> keys(int from, int to) {
        // Both ends are included: keys(-4, 40) gives 45 keys, zero and negatives among them.
        std::vector<std::int64_t> made(static_cast<std::size_t>(to - from + 1));
        std::iota(made.begin(), made.end(), from);
        return made;
    }
    void apply(const std::vector<std::int64_t>& listed, bool olderMail, int bottomSpace, int shift = 0) {
        std::vector<int> heights;
        for (const std::int64_t key : listed) {
            // The key picks the height, so a row keeps it when others come or go: key 1 gets 78
            // points, and with a shift of 1 it gets 94. Negative keys wrap round on the cast,
            // which leaves the remainder by 4 intact: -4 gives 62 and -1 gives 110.
            heights.push_back(std::vector<int>{62, 78, 94, 110}[static_cast<std::size_t>(key + shift) % 4]);
        }
        // The layouts are redone only when the rows report a change, and on both views before
        // events run, so neither is compared with an old layout.
        if (rows.apply(listed, heights, olderMail, 40, bottomSpace)) {
            ours.relayout();
            stock.doItemsLayout();
        }
        QCoreApplication::processEvents();
    }
    void scroll(int value) {
        for (QListView* view : views()) {
            view->verticalScrollBar()->setValue(value);
        }
        QCoreApplication::processEvents();
    }

    void expectSameLayout(const char* what) {
        SCOPED_TRACE(what);
        // Fatal, because with differing scroll ranges the checks below would only repeat the same
        // fault many times.
        ASSERT_EQ(ours.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
        EXPECT_EQ(ours.verticalScrollBar()->pageStep(), stock.verticalScrollBar()->pageStep());
        EXPECT_EQ(ours.verticalScrollBar()->singleStep(), stock.verticalScrollBar()->singleStep());
        EXPECT_EQ(ours.viewport()->size(), stock.viewport()->size());
        for (int row = 0; row < rows.rowCount(); ++row) {
            ASSERT_EQ(ours.visualRect(rows.index(row)), stock.visualRect(rows.index(row))) << "row " << row;
        }
        // Starts above the viewport and runs past its bottom, and the x values include one point
        // outside each side. A step of 5 is far below the smallest message row of 62 points, so no
        // such row is stepped over.
        for (int y = -7; y < ours.viewport()->height() + 7; y += 5) {
            for (const int x : {-1, 0, 150, ours.viewport()->width() - 1, ours.viewport()->width()}) {
                ASSERT_EQ(ours.indexAt({x, y}), stock.indexAt({x, y})) << "at " << x << "," << y;
            }
        }
        // The same selection and hover on both, then a paint of each.
        QItemSelection marked(rows.index(1), rows.index(3));
        marked.select(rows.index(rows.rowCount() / 2), rows.index(rows.rowCount() / 2));
        for (QListView* view : views()) {
            view->selectionModel()->select(marked, QItemSelectionModel::ClearAndSelect);
            // Sent straight to the viewports, so both see the pointer at the same spot wherever
            // the real one is.
            QHoverEvent hover(QEvent::HoverMove, QPointF(100, 130), QPointF(100, 130), QPointF(100, 130));
            QCoreApplication::sendEvent(view->viewport(), &hover);
        }
        // Cleared just before the grabs, so paints caused by earlier events do not mix in.
        ourPaints.painted.clear();
        stockPaints.painted.clear();
        ours.viewport()->grab();
        stock.viewport()->grab();
        // Looks for a hovered row in the stock view's paints. Without this, two recordings that
        // both lack the hover would count as equal.
        const auto drawn = [&](auto state) {
            return std::any_of(stockPaints.painted.begin(), stockPaints.painted.end(), state);
        };
        EXPECT_TRUE(drawn([](const auto& paint) { return std::get<3>(paint); }))
            << "no row under the pointer";
        EXPECT_EQ(ourPaints.painted, stockPaints.painted);
        // Scrolling to a row, each way, from where the views are.
        const int value = stock.verticalScrollBar()->value();
        for (const int row : {0, 2, rows.rowCount() / 2, rows.rowCount() - 2, rows.rowCount() - 1}) {
            for (const auto hint :
                 {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
                  QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
                for (QListView* view : views()) {
                    // Each try starts from the same position, because what EnsureVisible does
                    // depends on where the view stands.
                    view->verticalScrollBar()->setValue(value);
                    view->scrollTo(rows.index(row), hint);
                }
                ASSERT_EQ(ours.verticalScrollBar()->value(), stock.verticalScrollBar()->value())
                    << "row " << row << " hint " << hint;
            }
        }
        // Puts both views back, so the checks leave the position as they found it for the next
        // step.
        scroll(value);
    }
};

// The steps build on one another: each change meets the scroll position and rows the last one
// left, and that is where a kept layout could go stale.
TEST_F(ListViewScroll, RowsLieWhereAStockListViewLaysThemOut) {
    apply(keys(1, 40), true, 8);
    expectSameLayout("a full list at the top");
    // The 40 message rows take 10 × (62 + 78 + 94 + 110) = 3440 points, so this is inside the
    // range of a 500-point view.
    scroll(1234);
    expectSameLayout("scrolled into the middle");
    // Adds keys -4 to 0 above the view, five rows of together 406 points.
    apply(keys(-4, 40), true, 8);
    expectSameLayout("rows on top while scrolled");
    std::vector<std::int64_t> thinned = keys(-4, 40);
    // Takes out six rows, at positions 10 to 15, which hold keys 6 to 11.
    thinned.erase(thinned.begin() + 10, thinned.begin() + 16);
    apply(thinned, true, 8, 1);
    expectSameLayout("rows taken out and heights changed");
    apply(thinned, false, 120, 1);
    expectSameLayout("no older-mail row and a taller space below");
    scroll(ours.verticalScrollBar()->maximum());
    expectSameLayout("at the end");
    // Three rows of 78, 94 and 110 points make 282, less than the view's 500, while the views were
    // still scrolled to the end of a long list.
    apply(keys(1, 3), false, 8);
    expectSameLayout("fewer rows than fit");
    for (QListView* view : views()) {
        // Resized before the rows change, so the new rows are laid out at the new width and
        // height.
        view->resize(280, 300);
    }
    apply(keys(1, 30), true, 8);
    expectSameLayout("a smaller view");
}

} // namespace
} // namespace tolvex::test
