// A wrapped text of at most a given number of lines; the last shown line ends in an ellipsis when the
// text goes on. Main thread.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tolvex {

class ClampedLabel final : public QWidget {
public:
    ClampedLabel(QString text, int maximumLines, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    // The lines drawn at `width` (the widget's own width when negative).
    QStringList shownLines(int width = -1) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int maximumLines_;
    QColor color_;
};

} // namespace tolvex
