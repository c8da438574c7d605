// The small "xmark.circle.fill" button at the end of a search field, in secondary colour, with its help
// as tooltip and accessible name. Main thread.
#pragma once

#include <QAbstractButton>

namespace tolvex {

class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(const QString& help, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tolvex
