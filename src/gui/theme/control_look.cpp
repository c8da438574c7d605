/*
 * Gives stock Qt controls a style sheet built from the current theme colours and rebuilds it when
 * those colours change. The two public functions attach a keeper object to a control; the keeper
 * asks a sheet builder for the text, compares it with the sheet in place and sets it only when it
 * differs. Rebuilds start from the model watch or from the application's palette change, and both
 * end in the same apply step. The builders read their colours afresh on each call, so no colour is
 * kept between changes.
 */
#include "gui/theme/control_look.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <utility>

namespace tolvex {
namespace {

// HexArgb writes #AARRGGBB, so translucent colours keep their alpha in the sheet: black at alpha
// 128 becomes #80000000.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// Builds the control's style sheet now and again when the look changes: the accent through the watch,
// the theme through the application's palette. A style sheet keeps the palette it was set in, so the
// application's new palette never reaches the control itself: the application tells it.
class LookKeeper final : public QObject {
public:
    // The keeper is the control's child and is deleted with it, which is why a plain reference to
    // the control is enough.
    LookKeeper(QWidget& control, std::function<QString(const QWidget&)> sheet)
        : QObject(&control), control_(control), sheet_(std::move(sheet)) {
        // No direct apply() call follows, so the first sheet relies on the watch running its
        // callback.
        ModelWatch::watch(this, [this] { apply(); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter on qApp sees events for other objects too; without the check on the receiver,
        // the same event type arriving at a widget would cause another rebuild.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            apply();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        const QString sheet = sheet_(control_);
        // Setting a sheet makes Qt work out the control's style again, so an unchanged one is
        // skipped.
        if (sheet != control_.styleSheet()) {
            control_.setStyleSheet(sheet);
        }
    }

    QWidget& control_;
    std::function<QString(const QWidget&)> sheet_;
};

// Push buttons and combo boxes are picked by cast and everything else falls through to the
// QLineEdit sheet, whose selectors would not match a widget of another type.
QString controlSheet(const QWidget& control) {
    const QColor text = primaryText(&control, 1);
    const QColor muted = primaryText(&control, 0.4);
    const QColor field = resolved(fieldFillColor, &control);
    const QColor hairline = resolved(hairlineColor, &control);
    const QColor surface = resolved(surfaceColor(ThemeSettings::shared()), &control);
    QColor tint = accentColor(&control);
    tint.setAlphaF(0.16);
    QColor pressed = text;
    pressed.setAlphaF(0.08);
    if (qobject_cast<const QPushButton*>(&control)) {
        // The least height is 20 + 2 × 4 padding + 2 × 1 border = 30, so a radius of 14 rounds the
        // ends almost completely.
        return QStringLiteral(
                   "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                   " padding: 4px 14px; min-height: 20px; }"
                   "QPushButton:hover { border-color: %4; }"
                   "QPushButton:pressed { background: %5; }"
                   "QPushButton:disabled { color: %6; }")
            .arg(css(field), css(text), css(hairline), css(accentColor(&control)), css(pressed), css(muted));
    }
    if (qobject_cast<const QComboBox*>(&control)) {
        // arg() with several strings fills the numbers in list order in one pass, so a new place
        // needs its colour at the matching position. The right padding of 26 keeps the text clear
        // of the 22px drop-down.
        return QStringLiteral(
                   "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 9px;"
                   " padding: 4px 26px 4px 11px; min-height: 22px; }"
                   "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
                   " width: 22px; border: none; }"
                   "QComboBox::down-arrow { image: url(:/looks/chevron_down.svg); width: 10px;"
                   " height: 10px; }"
                   "QComboBox:hover { border-color: %4; }"
                   "QComboBox:disabled { color: %5; }"
                   "QComboBox::drop-down { border: none; width: 22px; }"
                   "QComboBox QAbstractItemView { background: %6; color: %2; border: 1px solid %3;"
                   " padding: 4px; outline: none; selection-background-color: %7;"
                   " selection-color: %2; }")
            .arg(css(field), css(text), css(hairline), css(accentColor(&control)), css(muted), css(surface),
                 css(tint));
    }
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 9px;"
                          " padding: 0 11px; min-height: 32px; }"
                          "QLineEdit:disabled { color: %4; }")
        .arg(css(field), css(text), css(hairline), css(muted));
}

// Items are transparent so that the menu's surface shows through, and the selected one lays the
// accent at 16% over it.
QString menuSheet(const QWidget& menu) {
    const QColor text = primaryText(&menu, 1);
    const QColor hairline = resolved(hairlineColor, &menu);
    const QColor surface = resolved(surfaceColor(ThemeSettings::shared()), &menu);
    QColor tint = accentColor(&menu);
    tint.setAlphaF(0.16);
    return QStringLiteral(
               "QMenu { background: %1; color: %2; border: 1px solid %3; padding: 5px; }"
               "QMenu::item { padding: 6px 22px 6px 12px; border-radius: 6px; background: transparent; }"
               "QMenu::item:selected { background: %4; }"
               "QMenu::item:disabled { color: %5; }"
               "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
        .arg(css(surface), css(text), css(hairline), css(tint), css(primaryText(&menu, 0.4)));
}

} // namespace

// Call it once per control: a second call would add a second keeper doing the same work.
void applyControlLook(QWidget& control) {
    new LookKeeper(control, controlSheet);
}

void applyMenuLook(QMenu& menu) {
    // The sheet names no font, so it is set here, once, and is not part of a rebuild.
    menu.setFont(themeFont(13));
    new LookKeeper(menu, menuSheet);
}

} // namespace tolvex
