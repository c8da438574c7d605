// A small capsule on the field fill: an optional icon and one line of text (cut short at the end), both
// in `tint`. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>

namespace tolvex {

class Chip final : public QWidget {
public:
    Chip(const QString& text, std::optional<std::string> systemImage, const QColor& tint,
         QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::optional<std::string> systemImage_;
    QColor tint_;
};

} // namespace tolvex
