// The selection rules of the message list: clicks with their modifiers, ranges from the anchor and steps
// with the keyboard. Rows are given by their ids in list order (rows without an id left out). Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tolvex {

struct SelectionChange {
    std::set<std::int64_t> selection;
    std::optional<std::int64_t> anchor;
    // The row to scroll into view (steps only).
    std::optional<std::int64_t> reveal;
    bool operator==(const SelectionChange&) const = default;
};

struct MessageListSelection {
    using Ids = std::vector<std::int64_t>;

    // The ids from `from` to `to` in list order, both included; none when either is not listed.
    static std::optional<std::set<std::int64_t>> selectionRange(const Ids& ids, std::int64_t from,
                                                                std::int64_t to);

    // A click on the row `id`: `command` toggles it (shift held or not), `shift` extends from the anchor,
    // else the row alone.
    static SelectionChange handleClick(const Ids& ids, const std::set<std::int64_t>& selection,
                                       std::optional<std::int64_t> anchor, std::int64_t id, bool command,
                                       bool shift);

    // One step (+1 or -1), growing or shrinking the range from the anchor with `extend`; nothing when no
    // row is listed.
    static std::optional<SelectionChange> moveSelection(const Ids& ids,
                                                        const std::set<std::int64_t>& selection,
                                                        std::optional<std::int64_t> anchor, int step,
                                                        bool extend);
};

} // namespace tolvex
