// A small capsule on the field fill: an optional icon and one line of text (cut short at the end), both
// in `tint`. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace tolvex {

class Chip final : public QWidget {
public:
    Chip(const QString& text, std::optional<std::string> systemImage, const QColor& tint,
         QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The widget's size and drawing for painted rows; `widget` is where it is drawn (may be null).
    static QSizeF sizeFor(const QString& text, bool withImage);
    static void paint(QPainter& painter, const QRectF& box, const QString& text,
                      const std::optional<std::string>& systemImage, const QColor& tint,
                      const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::optional<std::string> systemImage_;
    QColor tint_;
};

} // namespace tolvex
