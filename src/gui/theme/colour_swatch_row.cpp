/*
 * Builds a row of round buttons, one per swatch, and reports clicks by index. A click does not
 * move the selection: the owner hears of it and calls setSelected, which marks the buttons and
 * repaints them. The position in buttons_ is the index used throughout, and the buttons belong to
 * the row as its children.
 */
#include "gui/theme/colour_swatch_row.h"

#include "gui/theme/theme_colors.h"

#include <QAbstractButton>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QPainter>

namespace tolvex {
namespace {

class SwatchButton final : public QAbstractButton {
public:
    SwatchButton(ColourSwatchRow::Swatch swatch, int discSize, const ColourSwatchRow* row)
        : swatch_(std::move(swatch)), discSize_(discSize), row_(row) {
        // Leaves 3 points round the disc, so a disc of 16 makes a button of 22 whether ringed or
        // not.
        setFixedSize(discSize + 6, discSize + 6);
        setAccessibleName(swatch_.name);
        setToolTip(swatch_.name);
        setCheckable(false);
    }

    // Written by setSelected, which also requests the repaint.
    bool ringed = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(3, 3, discSize_, discSize_);
        // Asked at every paint, so the disc follows a colour that changes; the function has to be
        // set, as calling an empty one throws.
        if (const std::optional<QColor> color = swatch_.color(row_)) {
            painter.setBrush(*color);
        } else {
            QConicalGradient rainbow(disc.center(), 0);
            const QColor stops[] = {Qt::red,
                                    QColor(255, 149, 0),
                                    Qt::yellow,
                                    QColor(52, 199, 89),
                                    QColor(0, 122, 255),
                                    QColor(175, 82, 222),
                                    Qt::red};
            // The seven stops fall at 0, 1/6 and so on up to 1. Red stands at both ends, so no
            // seam shows where the circle closes.
            for (int i = 0; i < 7; ++i) {
                rainbow.setColorAt(i / 6.0, stops[i]);
            }
            painter.setBrush(rainbow);
        }
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(disc);
        if (ringed) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(primaryText(this, 0.7), 2));
            // The 2-point pen fills the outer 2 points of the button, leaving 1 between the ring
            // and the disc.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    ColourSwatchRow::Swatch swatch_;
    int discSize_;
    const ColourSwatchRow* row_;
};

} // namespace

ColourSwatchRow::ColourSwatchRow(std::vector<Swatch> swatches, int discSize, int spacing,
                                 std::function<void(int)> clicked, QWidget* parent)
    : QWidget(parent) {
    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        auto* const button = new SwatchButton(std::move(swatches[i]), discSize, this);
        const int index = static_cast<int>(i);
        // Each button holds its own copy of the callback and its index. The callback is called
        // without a check, so it must not be empty.
        connect(button, &QAbstractButton::clicked, this, [clicked, index] { clicked(index); });
        layout->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
}

void ColourSwatchRow::setSelected(std::optional<int> index) {
    // An index outside the row counts as no selection: with 8 swatches, both -1 and 8 clear it.
    selected_ = index && *index >= 0 && *index < count() ? index : std::nullopt;
    for (int i = 0; i < count(); ++i) {
        // The cast holds because the constructor alone fills buttons_, and only with
        // SwatchButtons.
        auto* const button = static_cast<SwatchButton*>(buttons_[static_cast<std::size_t>(i)]);
        // An empty optional equals no index, so without a selection every ring is removed.
        button->ringed = selected_ == i;
        // The selected swatch says so to assistive technology.
        button->setAccessibleDescription(button->ringed ? QStringLiteral("selected") : QString());
        button->update();
    }
}

QAbstractButton* ColourSwatchRow::swatch(int index) const {
    // Throws std::out_of_range for a bad index; a negative one turns into a huge unsigned value
    // and throws as well.
    return buttons_.at(static_cast<std::size_t>(index));
}

} // namespace tolvex
