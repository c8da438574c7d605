/*
 * Turns each new list of message keys and heights into row edits on a flat Qt model, and answers
 * where a row lies in pixels. Changes come in through apply, which steps from the old keys to the
 * new ones and announces each step to attached views. keys_ and heights_ stay in step, index for
 * index. Positions come from a running sum rebuilt on demand, so code that changes rows or heights
 * must set topsStale_ before a view can ask again.
 */
#include "gui/list/message_list_rows.h"

#include "gui/logic/list_diff.h"

#include <algorithm>
#include <numeric>

namespace tolvex {

MessageListRows::MessageListRows(QObject* parent) : QAbstractListModel(parent) {}

QModelIndex MessageListRows::index(int row, int column, const QModelIndex& parent) const {
    // The last 1 is the bottom-space row, present even with no messages: three messages and an
    // older-mail row make rows 0 to 4 valid.
    if (parent.isValid() || column != 0 || row < 0 || row >= messageCount() + (olderMail_ ? 1 : 0) + 1) {
        return {};
    }
    return createIndex(row, column);
}

int MessageListRows::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return messageCount() + (olderMail_ ? 1 : 0) + 1;
}

QVariant MessageListRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || kind(index.row()) != Kind::message) {
        return {};
    }
    // Calling an empty std::function throws, so describe is tested first.
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && describe) {
        return describe(index.row());
    }
    return {};
}

Qt::ItemFlags MessageListRows::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    switch (kind(index.row())) {
    case Kind::message:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::olderMail:
        return Qt::ItemIsEnabled;
    case Kind::bottomSpace:
        break;
    }
    return Qt::NoItemFlags;
}

bool MessageListRows::apply(const std::vector<std::int64_t>& keys, std::vector<int> heights, bool olderMail,
                            int olderMailHeight, int bottomSpace) {
    // Each edit's position counts in the list as the earlier edits left it. A kept row has its old
    // height until the loop is done.
    for (const ListEdit& edit : listDiff(keys_, keys)) {
        const auto at = static_cast<int>(edit.at);
        const auto count = static_cast<int>(edit.count);
        switch (edit.kind) {
        case ListEdit::Kind::remove:
            // Qt takes an inclusive last row: two rows removed at 3 are announced as 3 to 4.
            beginRemoveRows({}, at, at + count - 1);
            keys_.erase(keys_.begin() + at, keys_.begin() + at + count);
            heights_.erase(heights_.begin() + at, heights_.begin() + at + count);
            topsStale_ = true;
            endRemoveRows();
            break;
        case ListEdit::Kind::move: {
            const auto to = static_cast<int>(edit.to);
            // beginMoveRows refuses a move onto the same place, and endMoveRows must not follow a
            // refusal.
            if (to == at) {
                break;
            }
            // Qt names the place before which the row goes, counted before it is taken out.
            beginMoveRows({}, at, at, {}, to > at ? to + 1 : to);
            // Moving row 1 to 3 turns A B C D into A C D B; Qt was told 4 for it.
            const std::int64_t key = keys_[edit.at];
            const int height = heights_[edit.at];
            keys_.erase(keys_.begin() + at);
            heights_.erase(heights_.begin() + at);
            keys_.insert(keys_.begin() + to, key);
            heights_.insert(heights_.begin() + to, height);
            topsStale_ = true;
            endMoveRows();
            break;
        }
        case ListEdit::Kind::insert:
            beginInsertRows({}, at, at + count - 1);
            // One position indexes both the current rows and the new list, so the rows before it
            // must already be in their final order.
            keys_.insert(keys_.begin() + at, keys.begin() + at, keys.begin() + at + count);
            heights_.insert(heights_.begin() + at, heights.begin() + at, heights.begin() + at + count);
            topsStale_ = true;
            endInsertRows();
            break;
        }
    }
    // Inserted rows already have their new heights, so a difference in heights_ comes from a row
    // that stayed. The comparison must precede the assignments below.
    const bool heightsChanged =
        heights_ != heights || olderMailHeight != olderMailHeight_ || bottomSpace != bottomSpace_;
    heights_ = std::move(heights);
    olderMailHeight_ = olderMailHeight;
    bottomSpace_ = bottomSpace;
    topsStale_ = true;
    if (olderMail != olderMail_) {
        const int row = messageCount();
        if (olderMail) {
            beginInsertRows({}, row, row);
            olderMail_ = true;
            topsStale_ = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, row, row);
            olderMail_ = false;
            topsStale_ = true;
            endRemoveRows();
        }
    }
    return heightsChanged;
}

// Expects a row from 0 to rowCount() - 1: a negative one would count as a message, one past the
// end as bottom space.
MessageListRows::Kind MessageListRows::kind(int row) const {
    if (row < messageCount()) {
        return Kind::message;
    }
    return olderMail_ && row == messageCount() ? Kind::olderMail : Kind::bottomSpace;
}

int MessageListRows::height(int row) const {
    switch (kind(row)) {
    case Kind::message:
        return heights_[static_cast<std::size_t>(row)];
    case Kind::olderMail:
        return olderMailHeight_;
    case Kind::bottomSpace:
        return bottomSpace_;
    }
    return 0;
}

const std::vector<int>& MessageListRows::tops() const {
    if (topsStale_) {
        // Heights 60 and 80, an older-mail row of 40 and a bottom space of 8 give 0, 60, 140, 180,
        // 188: one top per row, then the end.
        tops_.resize(static_cast<std::size_t>(rowCount()) + 1);
        tops_[0] = 0;
        std::partial_sum(heights_.begin(), heights_.end(), tops_.begin() + 1);
        int y = tops_[heights_.size()];
        if (olderMail_) {
            y += olderMailHeight_;
            tops_[heights_.size() + 1] = y;
        }
        tops_.back() = y + bottomSpace_;
        topsStale_ = false;
    }
    return tops_;
}

int MessageListRows::top(int row) const {
    return tops()[static_cast<std::size_t>(std::clamp(row, 0, rowCount()))];
}

int MessageListRows::totalHeight() const {
    return tops().back();
}

int MessageListRows::rowAt(int y) const {
    const std::vector<int>& edges = tops();
    // The final edge is left out, so a y past the end still gives the last row and callers must
    // check for that. With edges 0, 60, 140, 148, y 60 gives row 1 and y 500 gives row 2.
    const auto after = std::upper_bound(edges.begin(), edges.end() - 1, y);
    return static_cast<int>(after - edges.begin()) - 1;
}

int MessageListRows::rowOf(std::int64_t key) const {
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    return found == keys_.end() ? -1 : static_cast<int>(found - keys_.begin());
}

} // namespace tolvex
