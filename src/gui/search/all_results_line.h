// The palette's last line while its draft holds a query: "All results for" the trimmed draft, and the
// Return key it answers to. A click runs its action. Main thread.
#pragma once

#include <QAbstractButton>

namespace tolvex {

class AllResultsLine final : public QAbstractButton {
public:
    explicit AllResultsLine(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tolvex
