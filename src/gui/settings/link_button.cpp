/*
 * A flat button styled as a text link, whose accent colour is written into its style sheet as a
 * fixed value and so has to be set again when the look changes.
 */
#include "gui/settings/link_button.h"

#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QEvent>

namespace tolvex {

LinkButton::LinkButton(const QString& title, double pixelSize, QWidget* parent) : QPushButton(title, parent) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFont(themeFont(pixelSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    recolour();
}

// Reacts to this one event type only: setStyleSheet() in recolour() sends change events of its
// own, which must not lead back to it.
void LinkButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // The accent differs between the light and the dark look.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        recolour();
    }
}

void LinkButton::recolour() {
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; color: %1; }")
            .arg(accentColor(this).name()));
}

} // namespace tolvex
