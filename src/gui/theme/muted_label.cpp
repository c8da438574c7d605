/*
 * Keeps a label's text at the primary colour with a fixed opacity by writing it into the label's
 * own palette, at construction and again after palette changes.
 */
#include "gui/theme/muted_label.h"

#include "gui/theme/theme_colors.h"

#include <QEvent>

namespace tolvex {

MutedLabel::MutedLabel(const QString& text, double opacity, QWidget* parent)
    : QLabel(text, parent), opacity_(opacity) {
    setTextFormat(Qt::PlainText);
    recolour();
}

void MutedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        recolour();
    }
}

void MutedLabel::recolour() {
    const QColor wanted = primaryText(this, opacity_);
    // setPalette() sends a PaletteChange that leads back here through changeEvent(); this
    // comparison ends the recursion.
    if (palette().color(QPalette::WindowText) == wanted) {
        return;
    }
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, wanted);
    setPalette(colors);
}

} // namespace tolvex
