// A text button drawn on a filled rounded rectangle (a capsule when the radius is none), with an optional
// inner border; the whole shape takes clicks. Colours are read at every drawing, so they follow the look
// and the accent. Dimmed while disabled. Main thread.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

#include <functional>
#include <optional>

namespace tolvex {

class PillButton final : public QAbstractButton {
public:
    struct Look {
        QFont font;
        std::function<QColor()> fill;
        std::function<QColor()> text;
        // Drawn inside the shape, 0.5 points wide.
        std::function<QColor()> border;
        QMargins padding;
        // None: half the height.
        std::optional<double> radius;
        // None: the text's height with the padding.
        std::optional<int> height;
    };

    PillButton(const QString& text, Look look, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
};

} // namespace tolvex
