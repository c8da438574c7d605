// One quick result of the search palette: the envelope (open when read, filled in the accent when
// unread), the subject over the sender and folder, and the list date; the accent's tint behind it while
// highlighted with the arrow keys. A click runs the row's action. Main thread.
#pragma once

#include "store/records/stored_message.h"

#include <QAbstractButton>

namespace tolvex {

class SearchResultRow final : public QAbstractButton {
public:
    explicit SearchResultRow(StoredMessage message, QWidget* parent = nullptr);

    const StoredMessage& message() const { return message_; }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    QString subjectText() const;
    QString senderLine() const;
    QString dateText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StoredMessage message_;
    bool highlighted_ = false;
};

} // namespace tolvex
