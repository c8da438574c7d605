// The edits that turn one list of row keys into another (removals, moves, insertions), so a view keeps
// the rows that stay, with their scroll position and hover. Keys are unique within each list. Pure; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvex {

struct ListEdit {
    enum class Kind { remove, move, insert };
    Kind kind = Kind::insert;
    // remove: `count` rows from `at`; insert: `count` rows of the new list at `at` (their keys are
    // new[at .. at + count)); move: the row at `at` is taken out and put back at `to` (an index of the list
    // without it).
    std::size_t at = 0;
    std::size_t count = 0;
    std::size_t to = 0;
    bool operator==(const ListEdit&) const = default;
};

// Edits to apply in order. Many reorderings become one removal and one insertion of the rows between
// the unchanged start and end.
std::vector<ListEdit> listDiff(const std::vector<std::int64_t>& old, const std::vector<std::int64_t>& now);

// `old` with the edits applied, keys of inserted rows taken from `now` (what a view's model does).
std::vector<std::int64_t> applyListEdits(std::vector<std::int64_t> old, const std::vector<ListEdit>& edits,
                                         const std::vector<std::int64_t>& now);

} // namespace tolvex
