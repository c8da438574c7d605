// The circular picture of a sender: a brand logo on white, or the initials on the address's avatar colour;
// with a ring, 2.5 points of padding and a 2-point ring make it 5 points larger each way. Hidden from
// accessibility. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

class QPainter;

namespace tolvex {

class Avatar final : public QWidget {
public:
    Avatar(std::string name, std::string address, double size, std::optional<QColor> ring = std::nullopt,
           std::optional<QImage> logo = std::nullopt, QWidget* parent = nullptr);

    static std::string initials(const std::string& name, const std::string& address);
    // Draws the picture as the widget does into `box` (the picture with its ring, when there is one);
    // `widget` is where it is drawn, for the look (may be null).
    static void paint(QPainter& painter, const QRectF& box, const std::string& name,
                      const std::string& address, double size, const std::optional<QColor>& ring,
                      const QImage* logo, const QWidget* widget);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    std::string address_;
    double size_;
    std::optional<QColor> ring_;
    std::optional<QImage> logo_;
};

} // namespace tolvex
