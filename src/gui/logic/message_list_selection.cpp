/*
 * Computes the selection and anchor that follow from a click or a keyboard step. It keeps no
 * state: the caller passes in the listed ids, the selection and the anchor, and takes the new
 * values from the result. Ranges are found by position in the id list, while the sets that hold
 * them are ordered by id. A range keeps the anchor, so the next one pivots on the same row; other
 * changes move the anchor to the row they touched.
 */
#include "gui/logic/message_list_selection.h"

#include <algorithm>
#include <cstdlib>

namespace tolvex {
namespace {

std::optional<std::size_t> positionOf(const MessageListSelection::Ids& ids, std::int64_t id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - ids.begin());
}

} // namespace

std::optional<std::set<std::int64_t>> MessageListSelection::selectionRange(const Ids& ids, std::int64_t from,
                                                                           std::int64_t to) {
    const std::optional<std::size_t> first = positionOf(ids, from);
    const std::optional<std::size_t> second = positionOf(ids, to);
    if (!first || !second) {
        return std::nullopt;
    }
    // The ends may come in either order: positions 5 and 2 give low 2 and high 5. std::minmax
    // returns references, here into the two optionals, which live until the function ends.
    const auto [low, high] = std::minmax(*first, *second);
    return std::set<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(low),
                                  ids.begin() + static_cast<std::ptrdiff_t>(high) + 1);
}

SelectionChange MessageListSelection::handleClick(const Ids& ids, const std::set<std::int64_t>& selection,
                                                  std::optional<std::int64_t> anchor, std::int64_t id,
                                                  bool command, bool shift) {
    // Tested before shift, so command wins when both are held. erase returns 0 when the id was not
    // selected, and then it is added. The row becomes the anchor even when the click deselected
    // it.
    if (command) {
        std::set<std::int64_t> toggled = selection;
        if (!toggled.erase(id)) {
            toggled.insert(id);
        }
        return {std::move(toggled), id, std::nullopt};
    }
    if (shift && anchor) {
        // An anchor that is no longer listed yields no range, and the click then counts as a plain
        // one.
        if (std::optional<std::set<std::int64_t>> range = selectionRange(ids, *anchor, id)) {
            return {std::move(*range), anchor, std::nullopt};
        }
    }
    return {{id}, id, std::nullopt};
}

std::optional<SelectionChange> MessageListSelection::moveSelection(const Ids& ids,
                                                                   const std::set<std::int64_t>& selection,
                                                                   std::optional<std::int64_t> anchor,
                                                                   int step, bool extend) {
    if (ids.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> current;
    if (anchor && selection.contains(*anchor)) {
        current = anchor;
    } else if (!selection.empty()) {
        // The smallest selected id, not the topmost selected row, because the set is ordered by
        // id.
        current = *selection.begin();
    }
    const std::optional<std::size_t> currentPosition =
        current ? positionOf(ids, *current) : std::optional<std::size_t>();
    const auto origin = static_cast<std::ptrdiff_t>(currentPosition.value_or(0));

    // When the current row is not listed there is nothing to step from, so the first row is taken
    // whatever the direction.
    std::ptrdiff_t next = currentPosition ? origin + step : 0;
    // With the anchor at position 2 and positions 2 to 4 selected, the farthest is 4. A step of -1
    // leads to 3 and the range shrinks to 2 to 3; a step of +1 leads to 5 and it grows. With the
    // anchor alone selected, the step starts from the anchor itself.
    if (extend) {
        // The selected row farthest from the current one moves; the first of equally far ones wins.
        std::optional<std::ptrdiff_t> base;
        for (std::size_t position = 0; position < ids.size(); ++position) {
            if (!selection.contains(ids[position])) {
                continue;
            }
            const auto candidate = static_cast<std::ptrdiff_t>(position);
            if (!base || std::abs(candidate - origin) > std::abs(*base - origin)) {
                base = candidate;
            }
        }
        if (base) {
            next = *base + step;
        }
    }
    // At either end of the list the step stays on the last row reached. The upper bound is valid
    // because an empty list has returned above.
    next = std::clamp<std::ptrdiff_t>(next, 0, static_cast<std::ptrdiff_t>(ids.size()) - 1);
    const std::int64_t row = ids[static_cast<std::size_t>(next)];

    if (extend && anchor) {
        if (std::optional<std::set<std::int64_t>> range = selectionRange(ids, *anchor, row)) {
            return SelectionChange{std::move(*range), anchor, row};
        }
    }
    return SelectionChange{{row}, row, row};
}

} // namespace tolvex
