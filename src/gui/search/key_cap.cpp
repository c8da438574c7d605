/*
 * Draws a short text centred in a rounded box sized to fit it. Measuring and painting both take
 * their font from font(), so the box matches the text it holds.
 */
#include "gui/search/key_cap.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {

namespace {

constexpr double captionSize = 10;

} // namespace

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse events pass through to whatever lies beneath, so the box never swallows a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Hides QWidget::font() within this class, so a font set on the widget from outside has no effect
// on the drawing.
QFont KeyCap::font() const {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(qRound(captionSize));
    return mono;
}

QSize KeyCap::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {qCeil(6 + metrics.horizontalAdvance(text_) + 6), qCeil(2 + metrics.height() + 2)};
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(box, resolved(fieldFillColor, this));
    painter.setFont(font());
    painter.setPen(primaryText(this, 0.55));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace tolvex
