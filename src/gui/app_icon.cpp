/*
 * Builds the icon at each call from a theme lookup that carries the resource SVG as its fallback.
 */
#include "gui/app_icon.h"

namespace tolvex {

QIcon appIcon() {
    return QIcon::fromTheme(QStringLiteral("tolvex-mail"), QIcon(QStringLiteral(":/tolvex-mail.svg")));
}

} // namespace tolvex
