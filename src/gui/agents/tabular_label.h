// One line of text whose digits all take the width of the widest digit, so times line up. Main thread.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tolvex {

class TabularLabel final : public QWidget {
public:
    explicit TabularLabel(QString text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int digitWidth() const;

    QString text_;
    QColor color_;
};

} // namespace tolvex
