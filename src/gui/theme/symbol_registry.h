// Symbol names the views use ("chevron.left", "trash", ...) mapped to icons of the desktop's theme
// (Adwaita's symbolic icons), drawn in a given colour. Main thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

namespace tolvex {

class SymbolRegistry {
public:
    // Every known symbol name.
    static std::vector<std::string> names();
    // The theme icon for `name`; a null icon for an unknown name.
    static QIcon icon(const std::string& name);
    // The symbol at `pixelSize` in `color` (symbolic icons take the colour; others keep theirs).
    static QPixmap pixmap(const std::string& name, int pixelSize, const QColor& color,
                          qreal devicePixelRatio = 1);
};

} // namespace tolvex
