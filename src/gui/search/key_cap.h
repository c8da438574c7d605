// A key name in a small rounded box on the field fill ("esc", the search shortcut): caption size,
// monospaced, secondary colour. A label only. Main thread.
#pragma once

#include <QWidget>

namespace tolvex {

class KeyCap final : public QWidget {
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    QString text_;
};

} // namespace tolvex
