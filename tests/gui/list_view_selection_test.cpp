// The list's selection rules (clicks, ranges, steps) and the edits that apply a new list of rows.
#include "gui/logic/list_diff.h"
#include "gui/logic/message_list_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace tolvex {
namespace {

using Ids = MessageListSelection::Ids;
using Set = std::set<std::int64_t>;

// Rows 1 to 10 in order.
Ids tenRows() {
    Ids ids(10);
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

// Both ends are included, so range(3, 7) holds five ids. With from above to the set is empty, so
// callers give the smaller id first.
Set range(std::int64_t from, std::int64_t to) {
    Set made;
    for (std::int64_t id = from; id <= to; ++id) {
        made.insert(id);
    }
    return made;
}

// Each table row is one click on a given selection and anchor. An anchor missing from the list
// counts as no anchor: with 42 as the anchor, a shift-click on 4 selects 4 alone and anchors
// there.
TEST(ListViewSelection, ClicksWithTheirModifiers) {
    const Ids ids = tenRows();
    const struct {
        const char* what;
        Set selection;
        std::optional<std::int64_t> anchor;
        std::int64_t clicked;
        bool command;
        bool shift;
        Set selected;
        std::optional<std::int64_t> anchorAfter;
    } cases[] = {
        {"plain click", {2, 3}, 2, 5, false, false, {5}, 5},
        {"Ctrl adds", {2}, 2, 5, true, false, {2, 5}, 5},
        {"Ctrl removes and still anchors", {2, 5}, 2, 5, true, false, {2}, 5},
        {"Ctrl+Shift is Ctrl", {2}, 2, 7, true, true, {2, 7}, 7},
        {"shift from the anchor", {3}, 3, 7, false, true, range(3, 7), 3},
        {"shift without anchor", {}, std::nullopt, 4, false, true, {4}, 4},
        {"shift from an anchor no longer listed", {42}, 42, 4, false, true, {4}, 4},
    };
    for (const auto& c : cases) {
        // The selection and anchor go in as arguments and come back in the change, so the rows do
        // not depend on each other. A Ctrl-click that removes 5 from {2, 5} leaves the anchor at
        // 5, a row that is no longer selected.
        const SelectionChange change =
            MessageListSelection::handleClick(ids, c.selection, c.anchor, c.clicked, c.command, c.shift);
        EXPECT_EQ(change.selection, c.selected) << c.what;
        EXPECT_EQ(change.anchor, c.anchorAfter) << c.what;
    }

    // Shift-click 3 to 7, then shift-click 1: rows 1 to 3, the anchor staying at 3.
    SelectionChange change = MessageListSelection::handleClick(ids, {}, std::nullopt, 3, false, false);
    // The result of each click is handed to the next one, since selection and anchor are all that
    // links them.
    change = MessageListSelection::handleClick(ids, change.selection, change.anchor, 7, false, true);
    EXPECT_EQ(change.selection, range(3, 7));
    // The new range replaces the old one rather than joining it: 4 to 7 must go when the range
    // turns round the anchor at 3.
    change = MessageListSelection::handleClick(ids, change.selection, change.anchor, 1, false, true);
    EXPECT_EQ(change.selection, range(1, 3));
    EXPECT_EQ(change.anchor, 3);
}

// Without extend a step always ends in a single selected row. It starts from the anchor, not from
// an edge of the selection: {4, 8} anchored at 8 goes up to 7.
TEST(ListViewSelection, StepsClampAndShiftStepsGrowAndShrinkTheRange) {
    const Ids ids = tenRows();
    const struct {
        const char* what;
        Set selection;
        std::optional<std::int64_t> anchor;
        int step;
        bool extend;
        Set selected;
    } cases[] = {
        {"down from nothing gives the first row", {}, std::nullopt, 1, false, {1}},
        {"up from nothing gives the first row", {}, std::nullopt, -1, false, {1}},
        {"down", {4}, 4, 1, false, {5}},
        {"down at the end stays", {10}, 10, 1, false, {10}},
        {"up at the start stays", {1}, 1, -1, false, {1}},
        {"from a row no longer listed", {42}, 42, 1, false, {1}},
        {"the anchor is the current row", {4, 8}, 8, -1, false, {7}},
    };
    for (const auto& c : cases) {
        const std::optional<SelectionChange> change =
            MessageListSelection::moveSelection(ids, c.selection, c.anchor, c.step, c.extend);
        // No value means there is nothing to select. The assertion ends the test here, because the
        // next lines dereference the change.
        ASSERT_TRUE(change) << c.what;
        EXPECT_EQ(change->selection, c.selected) << c.what;
        // Each expected set holds one row, so its first element is the row that must be scrolled
        // to.
        EXPECT_EQ(change->reveal, *c.selected.begin()) << c.what;
    }

    // With the anchor at 3 the moving end of the range is 7. One step down takes it to 8, and that
    // end is revealed, not the anchor.
    std::optional<SelectionChange> change = MessageListSelection::moveSelection(ids, range(3, 7), 3, 1, true);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->selection, range(3, 8));
    EXPECT_EQ(change->anchor, 3);
    EXPECT_EQ(change->reveal, 8);
    // A step back towards the anchor gives up row 8 again instead of adding a row at the other
    // end.
    change = MessageListSelection::moveSelection(ids, change->selection, change->anchor, -1, true);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->selection, range(3, 7));

    // An empty list gives no change at all. A range needs both of its ends in the list, so 3 to 42
    // gives none, while the order of the ends does not matter.
    EXPECT_FALSE(MessageListSelection::moveSelection({}, {}, std::nullopt, 1, false));
    EXPECT_FALSE(MessageListSelection::selectionRange(ids, 3, 42));
    EXPECT_EQ(MessageListSelection::selectionRange(ids, 7, 3), range(3, 7));
}

// The rows of both lists that the edits take out and put back: they would lose their place and hover.
Set takenOutAndBack(Ids rows, const std::vector<ListEdit>& edits, const Ids& now) {
    // Only ids that are also in the new list matter here; removing a row that is really gone is
    // expected.
    const Set staying(now.begin(), now.end());
    Set taken;
    for (const ListEdit& edit : edits) {
        // Moves are not counted, since a moved row is never taken out. An edit of this kind covers
        // the rows from at up to, but not including, at + count.
        if (edit.kind == ListEdit::Kind::remove) {
            for (std::size_t at = edit.at; at < edit.at + edit.count; ++at) {
                if (staying.contains(rows[at])) {
                    taken.insert(rows[at]);
                }
            }
        }
        // The edits are applied one by one because each position refers to the list as the earlier
        // edits left it. The parameter is a copy, so the caller's rows stay as they were.
        rows = applyListEdits(rows, {edit}, now);
    }
    return taken;
}

// Three things are checked for each pair of lists: the edits lead to the new list, there are as
// many as expected, and no surviving row is removed and inserted again. In the mixed case 3 is
// removed, 9 and 8 are inserted and 4 moves, which makes four.
TEST(ListViewSelection, EditsTurnTheOldRowsIntoTheNewOnes) {
    const Ids rows = tenRows();
    Ids newOnTop = {101, 102, 103};
    newOnTop.insert(newOnTop.end(), rows.begin(), rows.end());
    const struct {
        const char* what;
        Ids old;
        Ids now;
        std::size_t edits;
    } cases[] = {
        {"unchanged", rows, rows, 0},
        {"new rows on top are one insertion", rows, newOnTop, 1},
        {"the reverse is one removal", newOnTop, rows, 1},
        {"a thread moving to the top is one move", rows, {7, 1, 2, 3, 4, 5, 6, 8, 9, 10}, 1},
        {"archived rows here and there", rows, {1, 3, 4, 6, 7, 8, 10}, 3},
        {"mixed", {1, 2, 3, 4, 5}, {9, 4, 1, 2, 8, 5}, 4},
        {"everything new", {1, 2}, {3, 4}, 2},
        {"from empty", {}, rows, 1},
        {"to empty", rows, {}, 1},
        {"reversed", rows, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 9},
        {"new rows on top, the oldest past the end", rows, {101, 102, 1, 2, 3, 4, 5, 6, 7, 8}, 2},
        {"new rows on top, a row far down gone", rows, {101, 1, 2, 3, 5, 6, 7, 8, 9}, 3},
        {"a new row and a thread on top, the oldest gone", rows, {101, 7, 1, 2, 3, 4, 5, 6, 8, 9}, 3},
        {"a gone row back on top", {1, 2, 3, 4}, {3, 9, 1, 2}, 3},
    };
    for (const auto& c : cases) {
        const std::vector<ListEdit> edits = listDiff(c.old, c.now);
        EXPECT_EQ(applyListEdits(c.old, edits, c.now), c.now) << c.what;
        // Neighbouring rows share one edit, so three new rows on top count once, while the
        // scattered rows 2, 5 and 9 take three removals. A reversed list of ten keeps one row in
        // place and moves the other nine.
        EXPECT_EQ(edits.size(), c.edits) << c.what;
        EXPECT_EQ(takenOutAndBack(c.old, edits, c.now), Set{}) << c.what;
    }

    // A long list: new rows on top push the oldest out; a thread from far down may come along.
    Ids listed(100'000);
    std::iota(listed.begin(), listed.end(), 1);
    for (const bool threadMoves : {false, true}) {
        Ids shown(50);
        // Keys from 200001 to 200050 lie outside the old list, so they can only be insertions.
        std::iota(shown.begin(), shown.end(), 200'001);
        if (threadMoves) {
            shown.push_back(60'000);
        }
        // Leaves out the last 50 keys, 99951 to 100000. When the thread moves, 60000 is skipped as
        // well, because it already stands near the top and keys must not repeat.
        std::copy_if(listed.begin(), listed.end() - 50, std::back_inserter(shown),
                     [&](std::int64_t key) { return !threadMoves || key != 60'000; });
        const std::vector<ListEdit> edits = listDiff(listed, shown);
        EXPECT_EQ(applyListEdits(listed, edits, shown), shown) << threadMoves;
        // One insertion on top and one removal at the end, plus one move when the thread comes
        // along.
        EXPECT_EQ(edits.size(), threadMoves ? 3U : 2U) << threadMoves;
        EXPECT_EQ(takenOutAndBack(listed, edits, shown), Set{}) << threadMoves;
    }

    // Many moves: the rows between the unchanged ends are replaced instead.
    Ids many(500);
    std::iota(many.begin(), many.end(), 0);
    Ids shuffled = many;
    // Keys 0 and 499 keep their places while the 498 between them are reversed, which would take
    // 497 single moves.
    std::reverse(shuffled.begin() + 1, shuffled.end() - 1);
    const std::vector<ListEdit> edits = listDiff(many, shuffled);
    EXPECT_EQ(applyListEdits(many, edits, shuffled), shuffled);
    // One removal and one insertion. Surviving rows are taken out and put back here, so the check
    // made for the other lists is left out.
    EXPECT_EQ(edits.size(), 2U);
}

} // namespace
} // namespace tolvex
