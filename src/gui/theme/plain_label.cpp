/*
 * Builds text and symbol labels whose colour is fixed at creation, so a later change of look needs
 * new labels or new colours from the caller.
 */
#include "gui/theme/plain_label.h"

#include "gui/theme/symbol_registry.h"

namespace tolvex {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* const made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette colors = made->palette();
    colors.setColor(QPalette::WindowText, color);
    made->setPalette(colors);
    return made;
}

QLabel* symbolLabel(const std::string& name, int size, const QColor& color, QWidget* parent) {
    auto* const made = new QLabel(parent);
    // The parent supplies the pixel ratio, so it must not be null here.
    made->setPixmap(SymbolRegistry::pixmap(name, size, color, parent->devicePixelRatioF()));
    made->setFixedSize(size, size);
    return made;
}

} // namespace tolvex
