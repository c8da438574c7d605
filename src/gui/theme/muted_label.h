// A plain-text label in the primary text colour at an opacity (the secondary texts of forms and
// headers), which takes that colour again when the look changes. Main thread.
#pragma once

#include <QLabel>

namespace tolvex {

class MutedLabel final : public QLabel {
public:
    MutedLabel(const QString& text, double opacity, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    double opacity_;
};

} // namespace tolvex
