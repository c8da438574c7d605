/*
 * Fills the area behind a window's content in the style the theme settings name. A change of style
 * repaints, and for glass it first makes the top-level window translucent if a compositor is there
 * to blend it. Painting reads the setting and asks for the compositor afresh, so no state is kept
 * between the two.
 */
#include "gui/theme/window_background.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tolvex {

WindowBackground::WindowBackground(QWidget* parent) : QWidget(parent) {
    // Clicks on the bare background go to the widget beneath it, as if this one were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ModelWatch::watch(this, [this] { backgroundChanged(); });
}

bool WindowBackground::hasCompositor() {
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        return true;
    }
    // Null when Qt runs on a platform other than X11; that counts as no compositor.
    const auto* const x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* const connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return false;
    }
    // A compositing manager owns the selection _NET_WM_CM_S<n> of its screen.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // The 1 asks for the atom only if it already exists. A name nobody has registered gives
        // XCB_ATOM_NONE, so that screen has no compositor and the next one is tried.
        const xcb_intern_atom_cookie_t atomCookie =
            xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str());
        // XCB replies are allocated with malloc and belong to the caller, hence free as the
        // deleter. A failed request gives null.
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            continue;
        }
        const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                          nullptr),
            &std::free);
        if (owner && owner->owner != XCB_WINDOW_NONE) {
            return true;
        }
    }
    return false;
}

void WindowBackground::backgroundChanged() {
    const bool glass = *ThemeSettings::shared().background == WindowBackgroundStyle::glass;
    // Without a parent, window() is this widget itself, and then the attribute is left alone.
    if (QWidget* const top = window(); top != this && glass && hasCompositor()) {
        top->setAttribute(Qt::WA_TranslucentBackground);
    }
    update();
}

void WindowBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    switch (*ThemeSettings::shared().background) {
    case WindowBackgroundStyle::gradient: {
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, resolved(palette::windowGradient[0], this));
        gradient.setColorAt(1, resolved(palette::windowGradient[1], this));
        painter.fillRect(rect(), gradient);
        break;
    }
    case WindowBackgroundStyle::solid:
        painter.fillRect(rect(), resolved(solidBackgroundColor, this));
        break;
    case WindowBackgroundStyle::glass:
        // With nothing to blend the window, the tint needs an opaque base, so the solid colour
        // goes down first. On X11 the check asks the server at each glass paint.
        if (!hasCompositor()) {
            painter.fillRect(rect(), resolved(solidBackgroundColor, this));
        }
        painter.fillRect(rect(), resolved(glassTintColor.withOpacity(palette::glassTintOpacity), this));
        break;
    }
}

} // namespace tolvex
