// The rows of the message list as the list view sees them: one per listed message, keyed by its row id,
// then the older-mail row when it is shown, then the space below the last row. A new list is applied as
// removals, moves and insertions (never a reset), so the rows that stay keep their place, scroll position
// and hover. The rows hold only keys and heights: the delegate draws from the application model's list,
// whose entry for a row it checks against the key. Main thread.
#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <vector>

namespace tolvex {

class MessageListRows final : public QAbstractListModel {
public:
    enum class Kind { message, olderMail, bottomSpace };

    explicit MessageListRows(QObject* parent = nullptr);

    // Without the base's checks through virtual calls: the view asks for every row's index each time it
    // lays the rows out.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Makes the rows those of `keys` with their heights (in the same order), the older-mail row present
    // or not, and the bottom space `bottomSpace` high. True when the height of a kept row changed (the
    // view lays its rows out again).
    bool apply(const std::vector<std::int64_t>& keys, std::vector<int> heights, bool olderMail,
               int olderMailHeight, int bottomSpace);

    Kind kind(int row) const;
    int height(int row) const;
    // The key of a message row.
    std::int64_t key(int row) const { return keys_[static_cast<std::size_t>(row)]; }
    int messageCount() const { return static_cast<int>(keys_.size()); }
    const std::vector<std::int64_t>& keys() const { return keys_; }
    // The message rows' heights, in the order of `keys()`.
    const std::vector<int>& heights() const { return heights_; }
    // The row of the message with that key; -1 when it is not listed.
    int rowOf(std::int64_t key) const;
    bool hasOlderMailRow() const { return olderMail_; }

    // Where the rows lie, top to bottom without gaps, in the list's own coordinates.
    int top(int row) const;
    int totalHeight() const;
    // The last row whose top is at or above `y`; -1 above the first row.
    int rowAt(int y) const;

    // Text for accessibility: given by the list body.
    std::function<QString(int row)> describe;

private:
    std::vector<std::int64_t> keys_;
    std::vector<int> heights_;
    bool olderMail_ = false;
    int olderMailHeight_ = 0;
    int bottomSpace_ = 8;
    // Each row's top, then the bottom of the last; made again when first asked after a change.
    mutable std::vector<int> tops_;
    mutable bool topsStale_ = true;

    const std::vector<int>& tops() const;
};

} // namespace tolvex
