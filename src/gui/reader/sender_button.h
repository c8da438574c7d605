// The header's sender button: the sender on one line (13.5 semibold) and the recipient line with a
// chevron below it (12, secondary), each cut short at the end; the whole area takes clicks. The texts
// are drawn as plain text. Main thread.
#pragma once

#include <QAbstractButton>

namespace tolvex {

class SenderButton final : public QAbstractButton {
    Q_OBJECT
public:
    SenderButton(const QString& sender, const QString& recipientLine, QWidget* parent = nullptr);

    QString sender() const { return sender_; }
    QString recipientLine() const { return recipientLine_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString sender_;
    QString recipientLine_;
};

} // namespace tolvex
