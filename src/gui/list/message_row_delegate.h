// Draws the rows of the message list: each message row from the application model's entry for it (its
// conversation, selection, tag, server-search mark, logo and preview state, and the hover of the view),
// the older-mail row and nothing for the space below. No widget per row. Main thread.
#pragma once

#include "gui/logic/row_tag.h"

#include <QAbstractItemDelegate>
#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tolvex {

class AppModel;
class MessageListRows;
struct StoredMessage;

class MessageRowDelegate final : public QAbstractItemDelegate {
public:
    MessageRowDelegate(std::shared_ptr<AppModel> model, MessageListRows* rows, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The listed message of a row, when the model's list still holds it at that place.
    const StoredMessage* messageAt(int row) const;
    // The tags' context and whether avatars get the account ring, as the body read them last.
    RowTagContext tags;
    bool ring = false;
    // Forgets the decoded logos (the model's logos changed).
    void forgetLogos() { logos_.clear(); }
    // The angle of the older-mail row's spinner, in degrees.
    int spinnerAngle = 0;

    static constexpr int sidePadding = 8;
    static constexpr int rowGap = 2;
    static int olderMailHeight();

private:
    void paintMessage(QPainter& painter, const QStyleOptionViewItem& option,
                      const StoredMessage& message) const;
    void paintOlderMail(QPainter& painter, const QStyleOptionViewItem& option) const;
    const QImage* logoOf(const StoredMessage& message) const;

    std::shared_ptr<AppModel> model_;
    MessageListRows* rows_;
    mutable std::unordered_map<std::string, QImage> logos_;
};

} // namespace tolvex
