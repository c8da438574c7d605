#include "gui/logic/list_diff.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {
namespace {

// Beyond this many moved rows the middle is replaced instead.
constexpr std::size_t maximumMoves = 64;
// Beyond this many rows gone or new, the edits are not looked for by matching from the end.
constexpr std::size_t maximumMatchedEdits = 4096;

// Marks the members of one longest increasing subsequence of `values`.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails; // index into values of the tail of each length
    std::vector<std::ptrdiff_t> before(values.size(), -1);
    for (std::size_t index = 0; index < values.size(); ++index) {
        const auto place =
            std::lower_bound(tails.begin(), tails.end(), values[index],
                             [&](std::size_t tail, std::size_t value) { return values[tail] < value; });
        if (place != tails.begin()) {
            before[index] = static_cast<std::ptrdiff_t>(*(place - 1));
        }
        if (place == tails.end()) {
            tails.push_back(index);
        } else {
            *place = index;
        }
    }
    std::vector<bool> kept(values.size(), false);
    for (std::ptrdiff_t at = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); at >= 0;
         at = before[static_cast<std::size_t>(at)]) {
        kept[static_cast<std::size_t>(at)] = true;
    }
    return kept;
}

// The edits when the middle of `now` is new rows followed by the middle of `old` with some rows gone,
// none of them among the new (new mail on top, the oldest rows past the limit, archived rows): found by
// matching the two from the end, without hashing every row. The same edits as the general way; none when
// the lists are not of that shape.
std::optional<std::vector<ListEdit>> newOnTop(const std::vector<std::int64_t>& old,
                                              const std::vector<std::int64_t>& now, std::size_t prefix,
                                              std::size_t oldEnd, std::size_t nowEnd) {
    std::vector<ListEdit> edits;
    std::unordered_set<std::int64_t> gone;
    std::size_t oldAt = oldEnd;
    std::size_t nowAt = nowEnd;
    while (oldAt > prefix) {
        if (nowAt > prefix && old[oldAt - 1] == now[nowAt - 1]) {
            --oldAt;
            --nowAt;
            continue;
        }
        const std::size_t index = --oldAt;
        if (gone.size() == maximumMatchedEdits) {
            return std::nullopt;
        }
        gone.insert(old[index]);
        // Removals, last first so earlier positions stay put.
        if (!edits.empty() && edits.back().at == index + 1) {
            edits.back().at = index;
            ++edits.back().count;
        } else {
            edits.push_back({ListEdit::Kind::remove, index, 1, 0});
        }
    }
    if (nowAt - prefix > maximumMatchedEdits) {
        return std::nullopt;
    }
    // A new row that was a removed one is a move.
    for (std::size_t index = prefix; index < nowAt; ++index) {
        if (gone.contains(now[index])) {
            return std::nullopt;
        }
    }
    if (nowAt > prefix) {
        edits.push_back({ListEdit::Kind::insert, prefix, nowAt - prefix, 0});
    }
    return edits;
}

} // namespace

std::vector<ListEdit> listDiff(const std::vector<std::int64_t>& old, const std::vector<std::int64_t>& now) {
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t oldEnd = old.size() - suffix;
    const std::size_t nowEnd = now.size() - suffix;
    std::vector<ListEdit> edits;
    if (prefix == oldEnd && prefix == nowEnd) {
        return edits;
    }
    if (std::optional<std::vector<ListEdit>> matched = newOnTop(old, now, prefix, oldEnd, nowEnd)) {
        return std::move(*matched);
    }

    std::unordered_map<std::int64_t, std::size_t> nowPosition;
    nowPosition.reserve(nowEnd - prefix);
    for (std::size_t index = prefix; index < nowEnd; ++index) {
        nowPosition.emplace(now[index], index);
    }

    // Removals, last first so earlier positions stay put.
    std::vector<std::int64_t> staying;
    for (std::size_t index = oldEnd; index-- > prefix;) {
        if (nowPosition.contains(old[index])) {
            continue;
        }
        if (!edits.empty() && edits.back().at == index + 1) {
            edits.back().at = index;
            ++edits.back().count;
        } else {
            edits.push_back({ListEdit::Kind::remove, index, 1, 0});
        }
    }
    for (std::size_t index = prefix; index < oldEnd; ++index) {
        if (nowPosition.contains(old[index])) {
            staying.push_back(old[index]);
        }
    }

    // Moves: the rows outside one longest run already in the new order.
    std::vector<std::size_t> targets;
    targets.reserve(staying.size());
    for (const std::int64_t key : staying) {
        targets.push_back(nowPosition.at(key));
    }
    const std::vector<bool> kept = longestIncreasing(targets);
    const auto moving = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), false));
    std::unordered_set<std::int64_t> present(staying.begin(), staying.end());
    if (moving > maximumMoves) {
        if (!staying.empty()) {
            edits.push_back({ListEdit::Kind::remove, prefix, staying.size(), 0});
        }
        staying.clear();
        present.clear();
    } else if (moving > 0) {
        std::unordered_set<std::int64_t> settled;
        for (std::size_t index = 0; index < staying.size(); ++index) {
            if (kept[index]) {
                settled.insert(staying[index]);
            }
        }
        // In the new order, each moving row goes right after the nearest settled row before it.
        std::vector<std::int64_t> order = staying;
        std::sort(order.begin(), order.end(),
                  [&](std::int64_t a, std::int64_t b) { return nowPosition.at(a) < nowPosition.at(b); });
        std::optional<std::int64_t> previous;
        for (const std::int64_t key : order) {
            if (!settled.contains(key)) {
                const auto from = static_cast<std::size_t>(std::find(staying.begin(), staying.end(), key) -
                                                           staying.begin());
                staying.erase(staying.begin() + static_cast<std::ptrdiff_t>(from));
                const std::size_t to =
                    previous ? static_cast<std::size_t>(std::find(staying.begin(), staying.end(), *previous) -
                                                        staying.begin()) +
                                   1
                             : 0;
                staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(to), key);
                edits.push_back({ListEdit::Kind::move, prefix + from, 1, prefix + to});
                settled.insert(key);
            }
            previous = key;
        }
    }

    // Insertions in new order: the rows not already there.
    for (std::size_t index = prefix; index < nowEnd; ++index) {
        if (present.contains(now[index])) {
            continue;
        }
        if (!edits.empty() && edits.back().kind == ListEdit::Kind::insert &&
            edits.back().at + edits.back().count == index) {
            ++edits.back().count;
        } else {
            edits.push_back({ListEdit::Kind::insert, index, 1, 0});
        }
    }
    return edits;
}

std::vector<std::int64_t> applyListEdits(std::vector<std::int64_t> old, const std::vector<ListEdit>& edits,
                                         const std::vector<std::int64_t>& now) {
    for (const ListEdit& edit : edits) {
        const auto at = static_cast<std::ptrdiff_t>(edit.at);
        switch (edit.kind) {
        case ListEdit::Kind::remove:
            old.erase(old.begin() + at, old.begin() + at + static_cast<std::ptrdiff_t>(edit.count));
            break;
        case ListEdit::Kind::move: {
            const std::int64_t key = old[edit.at];
            old.erase(old.begin() + at);
            old.insert(old.begin() + static_cast<std::ptrdiff_t>(edit.to), key);
            break;
        }
        case ListEdit::Kind::insert:
            old.insert(old.begin() + at, now.begin() + at,
                       now.begin() + at + static_cast<std::ptrdiff_t>(edit.count));
            break;
        }
    }
    return old;
}

} // namespace tolvex
