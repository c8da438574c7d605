#pragma once

#include <QWidget>

namespace tolvex {

// One 6-point dot per first-run page, 7 apart: the current page's in the accent, the others in the
// hairline colour. Its accessible name tells the page ("Step 2 of 5"). Main thread.
class StepDots final : public QWidget {
    Q_OBJECT

public:
    StepDots(int count, QWidget* parent = nullptr);

    void setCurrent(int index, const QString& label);
    int current() const { return current_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
    int current_ = 0;
};

} // namespace tolvex
