/*
 * Turns the views' symbol names into icons of the desktop theme and into pixmaps of one colour. A
 * static table maps each name to a theme icon name; icon() sets up Qt's icon search on first use
 * and looks the name up, and pixmap() renders that icon and recolours it. An unknown name gives a
 * null icon and a null pixmap instead of an error, so a caller that must show something has to
 * check. The setup changes the icon theme of the whole application.
 */
#include "gui/theme/symbol_registry.h"

#include <QDir>
#include <QPainter>
#include <QStringList>

#include <map>

namespace tolvex {
namespace {

// Several symbols share one icon, so the mapping cannot be reversed: "tray", "tray.2" and "folder"
// all give folder-symbolic. Keys are unique, so repeating one would add no entry.
const std::map<std::string, const char*>& table() {
    // Built on the first call and kept until exit, so the returned reference stays valid between
    // calls.
    static const std::map<std::string, const char*> symbols = {
        {"archivebox", "package-x-generic-symbolic"},
        {"arrow.up", "go-up-symbolic"},
        {"arrow.up.forward.app", "window-new-symbolic"},
        {"arrow.up.right", "go-next-symbolic"},
        {"arrowshape.turn.up.left.fill", "mail-reply-sender-symbolic"},
        {"at", "mail-unread-symbolic"},
        {"bold", "format-text-bold-symbolic"},
        {"calendar", "x-office-calendar-symbolic"},
        {"calendar.badge.minus", "x-office-calendar-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"chevron.left", "go-previous-symbolic"},
        {"chevron.right", "go-next-symbolic"},
        {"chevron.up.chevron.down", "pan-down-symbolic"},
        {"clock", "alarm-symbolic"},
        {"clock.arrow.circlepath", "document-open-recent-symbolic"},
        {"cpu", "computer-symbolic"},
        {"doc", "x-office-document-symbolic"},
        {"doc.on.doc", "edit-copy-symbolic"},
        {"doc.text", "text-x-generic-symbolic"},
        {"ellipsis", "view-more-symbolic"},
        {"envelope.badge", "mail-unread-symbolic"},
        {"envelope.badge.person.crop", "contact-new-symbolic"},
        {"envelope.fill", "mail-unread-symbolic"},
        {"envelope.open", "mail-read-symbolic"},
        {"envelope.stack", "mail-send-receive-symbolic"},
        {"exclamationmark.arrow.circlepath", "view-refresh-symbolic"},
        {"exclamationmark.shield", "security-low-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"eye", "view-reveal-symbolic"},
        {"eye.slash", "view-conceal-symbolic"},
        {"flag", "non-starred-symbolic"},
        {"flag.fill", "starred-symbolic"},
        {"folder", "folder-symbolic"},
        {"gearshape", "emblem-system-symbolic"},
        {"hand.raised", "action-unavailable-symbolic"},
        {"hourglass", "content-loading-symbolic"},
        {"icloud", "weather-overcast-symbolic"},
        {"icloud.fill", "weather-overcast-symbolic"},
        {"italic", "format-text-italic-symbolic"},
        {"keyboard", "input-keyboard-symbolic"},
        {"link", "insert-link-symbolic"},
        {"list.bullet", "view-list-symbolic"},
        {"list.bullet.rectangle", "view-list-bullet-symbolic"},
        {"list.number", "view-list-ordered-symbolic"},
        {"lock", "changes-prevent-symbolic"},
        {"lock.fill", "changes-prevent-symbolic"},
        {"lock.open", "changes-allow-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"mappin.and.ellipse", "mark-location-symbolic"},
        {"newspaper", "x-office-document-symbolic"},
        {"paintpalette", "applications-graphics-symbolic"},
        {"paperclip", "mail-attachment-symbolic"},
        {"paperplane", "mail-send-symbolic"},
        {"pencil.circle.fill", "document-edit-symbolic"},
        {"person", "avatar-default-symbolic"},
        {"person.crop.circle", "avatar-default-symbolic"},
        {"photo", "image-x-generic-symbolic"},
        {"photo.badge.checkmark", "image-x-generic-symbolic"},
        {"plus", "list-add-symbolic"},
        {"server.rack", "network-server-symbolic"},
        {"sidebar.left", "view-dual-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"square.and.pencil", "mail-message-new-symbolic"},
        {"strikethrough", "format-text-strikethrough-symbolic"},
        {"terminal", "utilities-terminal-symbolic"},
        {"textformat", "format-text-plaintext-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"tray", "folder-symbolic"},
        {"tray.2", "folder-symbolic"},
        {"tray.2.fill", "folder-symbolic"},
        {"underline", "format-text-underline-symbolic"},
        {"xmark", "window-close-symbolic"},
        {"xmark.bin", "user-trash-full-symbolic"},
        {"xmark.circle.fill", "edit-clear-symbolic"},
    };
    return symbols;
}

// Platforms without a desktop theme (offscreen, minimal) search no system folders: add the XDG ones, and
// fall back to Adwaita when the current theme lacks the symbolic icons.
void useIconTheme() {
    // The static's initialiser runs once, on the first icon request rather than at program start,
    // when the application object may not exist yet.
    static const bool done = [] {
        // Starting from Qt's own paths keeps them ahead of the added ones in the search.
        QStringList paths = QIcon::themeSearchPaths();
        const QString dataDirs =
            qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
        // The user's folder comes first, so its icons are searched before those of the system
        // folders added here.
        QStringList folders = {QDir::homePath() + QStringLiteral("/.local/share")};
        folders += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& folder : folders) {
            const QString icons = folder + QStringLiteral("/icons");
            // This compares text, so "/usr/share/icons" is not added twice, but another spelling
            // of the same folder would be.
            if (!paths.contains(icons)) {
                paths.append(icons);
            }
        }
        // The paths must be set before the check below, since hasThemeIcon() searches them.
        QIcon::setThemeSearchPaths(paths);
        // One common symbolic icon stands in for the whole set: a theme without it is replaced by
        // Adwaita.
        if (QIcon::themeName().isEmpty() || !QIcon::hasThemeIcon(QStringLiteral("go-previous-symbolic"))) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        // The value only gives the static something to hold.
        return true;
    }();
    (void)done;
}

} // namespace

std::vector<std::string> SymbolRegistry::names() {
    std::vector<std::string> all;
    // std::map iterates in key order, so the names come out sorted.
    for (const auto& [name, icon] : table()) {
        all.push_back(name);
    }
    return all;
}

QIcon SymbolRegistry::icon(const std::string& name) {
    // The setup has to precede fromTheme(), or the lookup could miss the added folders.
    useIconTheme();
    const auto entry = table().find(name);
    if (entry == table().end()) {
        return {};
    }
    // The table's icon names are plain ASCII, so the Latin-1 conversion loses nothing.
    return QIcon::fromTheme(QString::fromLatin1(entry->second));
}

QPixmap SymbolRegistry::pixmap(const std::string& name, int pixelSize, const QColor& color,
                               qreal devicePixelRatio) {
    const QIcon source = icon(name);
    const QSize size(pixelSize, pixelSize);
    // The size is in logical pixels: 14 at a ratio of 2 asks for 28 × 28 device pixels.
    QPixmap drawn = source.pixmap(size, devicePixelRatio);
    // Returning here also avoids opening a painter on a null pixmap, which Qt refuses.
    if (drawn.isNull()) {
        return drawn;
    }
    // Symbolic icons are single-colour shapes: keep their alpha, take the colour.
    QPainter painter(&drawn);
    // SourceIn multiplies the fill by the alpha already there: transparent pixels stay
    // transparent, and a half-covered edge pixel gets the colour at half strength.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // rect() is in device pixels but the painter works in logical ones, so above a ratio of 1 the
    // fill is larger than the pixmap and is clipped.
    painter.fillRect(drawn.rect(), color);
    return drawn;
}

} // namespace tolvex
