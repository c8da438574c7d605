/*
 * Answers from the environment variable alone when it is set, and otherwise asks the settings
 * portal over the session bus. Any failure or unexpected answer counts as no wish for reduced
 * motion.
 */
#include "gui/system/reduced_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>
#include <cstring>

namespace tolvex {

namespace {

// The portal answers Read with a variant, which older portals wrap once more.
QVariant unwrapped(QVariant value) {
    // A loop handles one wrapping or two alike, and leaves a plain value as it is.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

bool reduceMotion() {
    if (const char* const forced = std::getenv("TOLVEX_REDUCE_MOTION")) {
        return std::strcmp(forced, "1") == 0;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Blocks the calling thread for at most 300 ms.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const QVariant value = unwrapped(reply.arguments().first());
    // The setting has the opposite sense: false for animations gives true here. A value that is
    // not a bool gives false.
    return value.userType() == QMetaType::Bool && !value.toBool();
}

} // namespace tolvex
