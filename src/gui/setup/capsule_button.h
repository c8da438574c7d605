#pragma once

#include <QAbstractButton>

namespace tolvex {

// The first run's primary button: its title in white on a 40-high capsule in the accent, or in the
// accent at 0.35 while not prominent. Main thread.
class CapsuleButton final : public QAbstractButton {
    Q_OBJECT

public:
    CapsuleButton(const QString& title, bool prominent, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool prominent_;
};

} // namespace tolvex
