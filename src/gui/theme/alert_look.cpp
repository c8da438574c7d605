/*
 * Restyles a message box in place. The theme's colours are first resolved for this box, then the
 * fonts and icon are set, each button is tagged with its kind, and one style sheet turns the tags
 * into fills, borders and text colours. The sheet holds plain colour values and the tags sit on
 * the buttons present at the time, so neither a later theme change nor a button added later shows
 * until the function runs again.
 */
#include "gui/theme/alert_look.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace tolvex {
namespace {

// Style sheets read eight digits as alpha first, so black at alpha 128 is written #80000000. The
// shorter #RRGGBB form would drop the alpha.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

} // namespace

void applyAlertLook(QMessageBox& box, const std::string& symbol) {
    const QColor surface = resolved(surfaceColor(ThemeSettings::shared()), &box);
    const QColor text = primaryText(&box, 1);
    const QColor secondary = primaryText(&box, 0.62);
    const QColor field = resolved(fieldFillColor, &box);
    const QColor hairline = resolved(hairlineColor, &box);
    const QColor accent = accentColor(&box);
    const QColor accentButton = accentFill(&box);
    const QColor destructive = resolved(errorColor, &box);

    box.setFont(themeFont(13));
    if (symbol.empty()) {
        // The empty pixmap also clears an icon set by an earlier call.
        box.setIconPixmap(QPixmap());
    } else {
        const QColor tint = symbol == "exclamationmark.triangle" ? resolved(warningColor, &box) : accent;
        box.setIconPixmap(SymbolRegistry::pixmap(symbol, 40, tint, box.devicePixelRatioF()));
    }
    // Qt's own object names are the only handle on these labels. The informative one exists only
    // once such a text has been set, hence the null checks.
    if (auto* const title = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        title->setFont(themeFont(14, QFont::DemiBold));
    }
    if (auto* const informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setFont(themeFont(12.5));
    }

    const QAbstractButton* const preferred = box.defaultButton();
    for (QAbstractButton* const button : box.buttons()) {
        const QMessageBox::ButtonRole role = box.buttonRole(button);
        const char* kind = "plain";
        // Tested before the default, so a destructive button that is also the default stays red.
        // Without a default button, those with the accept or yes role are filled instead.
        if (role == QMessageBox::DestructiveRole) {
            kind = "destructive";
        } else if (button == preferred || (preferred == nullptr && (role == QMessageBox::AcceptRole ||
                                                                    role == QMessageBox::YesRole))) {
            kind = "default";
        }
        // Set before the style sheet below, whose [alertKind] selectors are matched when the sheet
        // is applied. Changing the property alone afterwards would not restyle the button.
        button->setProperty("alertKind", QString::fromLatin1(kind));
        // Standard buttons come with the platform's icons (a red dot on Cancel).
        button->setIcon(QIcon());
        button->setFont(themeFont(13, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(30);
    }

    // The radius of 15 is half the minimum height of 30 set above, which makes the ends half
    // circles; change the two together.
    box.setStyleSheet(
        QStringLiteral("QMessageBox { background: %1; }"
                       "QMessageBox QLabel { color: %2; background: transparent; }"
                       "QMessageBox QLabel#qt_msgbox_informativelabel { color: %3; }"
                       "QMessageBox QPushButton { border-radius: 15px; padding: 5px 18px; min-width: 64px;"
                       " background: %4; color: %2; border: 1px solid %5; }"
                       "QMessageBox QPushButton[alertKind=\"default\"] { background: %6; color: #ffffff;"
                       " border: 1px solid %6; }"
                       "QMessageBox QPushButton[alertKind=\"destructive\"] { color: %7; }"
                       "QMessageBox QPushButton:pressed { padding-top: 6px; }"
                       "QMessageBox QPushButton:focus { outline: none; }")
            .arg(css(surface), css(text), css(secondary), css(field), css(hairline), css(accentButton),
                 css(destructive)));
}

} // namespace tolvex
