// A small turning arc in the secondary text colour: the busy mark of the AI views. It turns only while
// shown. Main thread.
#pragma once

#include <QWidget>

class QTimer;

namespace tolvex {

class Spinner final : public QWidget {
public:
    explicit Spinner(int size, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* timer_;
};

} // namespace tolvex
