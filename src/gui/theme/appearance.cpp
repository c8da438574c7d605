/*
 * Turns the chosen appearance into an application palette. A fixed choice goes straight to
 * setPalette; the system choice subscribes to the desktop portal, reads its colour scheme and lets
 * followSystem pick the palette. Later portal signals update the cached scheme and take the same
 * path while the system choice is current. The platform's palette, saved at construction, decides
 * when the portal has no preference, so the instance has to be made before anything replaces that
 * palette.
 */
#include "gui/theme/appearance.h"

#include "gui/theme/app_style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStyle>
#include <QWidget>

namespace tolvex {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// A portal value arrives wrapped in one or two variants.
std::optional<unsigned> schemeOf(QVariant value) {
    // Unwraps until something other than a variant is left, so the reply to Read and the signal's
    // value can share this function whatever their nesting.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    // A value that is not a number gives none rather than 0; followSystem treats both as no
    // preference.
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    return ok ? std::optional<unsigned>(scheme) : std::nullopt;
}

// The style goes in first, because QApplication::setStyle may reset the palette. It is installed
// only once, since later calls find AppStyle in place, and QApplication takes ownership of it. The
// explicit update reaches widgets that paint with theme colours of their own rather than palette
// roles.
void setPalette(const QPalette& palette) {
    if (!qobject_cast<AppStyle*>(QApplication::style())) {
        QApplication::setStyle(new AppStyle);
    }
    QApplication::setPalette(palette);
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->update();
    }
}

} // namespace

Appearance& Appearance::instance() {
    // Never deleted, so no destructor of this QObject runs at exit after the QApplication has
    // gone.
    static Appearance* const made = new Appearance;
    return *made;
}

// Has to run before the first setPalette, or followSystem would measure the lightness of one of
// the palettes below instead of the platform's.
Appearance::Appearance() : platformPalette_(QApplication::palette()) {}

QPalette Appearance::lightPalette() {
    // This constructor derives all roles from the one colour, so those not set below, such as Mid
    // and Shadow, still suit the look.
    QPalette palette(QColor(0xF0, 0xF0, 0xF3));
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF3));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF6, 0xF8));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, QColor(0xF6, 0xF6, 0xF8));
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 110));
    palette.setColor(QPalette::Highlight, QColor(0x6B, 0x4E, 0xE6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x00, 0x68, 0xDA));
    // A disabled control reads as one (the colours above are set for every state).
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 0, 0, 90));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0, 0, 0, 90));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 90));
    return palette;
}

// Sets the same roles as lightPalette; one added there but not here would keep its derived colour
// in the dark look. Highlighted text is black because the highlight is lighter here.
QPalette Appearance::darkPalette() {
    QPalette palette(QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x19, 0x19, 0x19));
    palette.setColor(QPalette::AlternateBase, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x19, 0x19, 0x19));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Highlight, QColor(0x9C, 0x82, 0xF0));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0x41, 0x9C, 0xFF));
    // Kept after the calls without a group, which write the disabled colours too and would
    // overwrite these.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));
    return palette;
}

// Blocks the calling thread for up to 1000 ms. A timeout, an error reply or an empty answer gives
// none, just as a desktop without the portal does.
std::optional<unsigned> Appearance::readPortalScheme() const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << appearanceGroup << schemeKey;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return schemeOf(reply.arguments().constFirst());
}

void Appearance::apply(AppAppearance appearance) {
    // Recorded for the fixed looks too, since portalSettingChanged checks it to leave them alone.
    current_ = appearance;
    switch (appearance) {
    case AppAppearance::light:
        setPalette(lightPalette());
        return;
    case AppAppearance::dark:
        setPalette(darkPalette());
        return;
    case AppAppearance::system:
        break;
    }
    // Subscribed at most once, as a second connection would deliver each change twice; after a
    // failure the flag stays false and the next system choice tries again. Subscribing before the
    // read keeps a change between the two from being missed. The slot is named by string, so
    // renaming it breaks the connection only at run time.
    if (!watchingPortal_) {
        watchingPortal_ = QDBusConnection::sessionBus().connect(portalService, portalPath, portalInterface,
                                                                QStringLiteral("SettingChanged"), this,
                                                                SLOT(portalSettingChanged(QDBusMessage)));
    }
    portalScheme_ = readPortalScheme();
    followSystem();
}

void Appearance::followSystem() {
    bool dark = false;
    // Scheme 1 is dark and any other non-zero value light. With 0 or none the platform's window
    // colour decides: a grey of 30 has lightness 30 and gives dark, one of 240 gives light.
    if (portalScheme_ && *portalScheme_ != 0) {
        dark = *portalScheme_ == 1;
    } else {
        dark = platformPalette_.color(QPalette::Window).lightness() < 128;
    }
    setPalette(dark ? darkPalette() : lightPalette());
}

void Appearance::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal is sent for other settings as well, so anything but this group and key is
    // ignored.
    if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup ||
        arguments[1].toString() != schemeKey) {
        return;
    }
    // The cache is updated under a fixed look too, without repainting. An unreadable value clears
    // it, which hands the decision to the platform's palette.
    portalScheme_ = schemeOf(arguments[2]);
    if (current_ == AppAppearance::system) {
        followSystem();
    }
}

void applyAppearance(AppAppearance appearance) {
    Appearance::instance().apply(appearance);
}

} // namespace tolvex
