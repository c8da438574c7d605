// The light or dark look of the whole application. Qt has no colour-scheme switch here, so the light and
// dark looks are Fusion palettes of ours; `system` follows the desktop's colour-scheme setting (the
// settings portal, watched for changes), else the lightness of the platform's own palette. Setting a
// palette repaints every window. One instance; main thread, after the QApplication exists.
#pragma once

#include "app/theme/app_appearance.h"

#include <QObject>
#include <QPalette>

#include <optional>

class QDBusMessage;

namespace tolvex {

class Appearance final : public QObject {
    Q_OBJECT
public:
    static Appearance& instance();

    // Sets the look of the running application at once.
    void apply(AppAppearance appearance);
    AppAppearance current() const { return current_; }

    // The application's palette as the platform gave it, before any look of ours.
    const QPalette& platformPalette() const { return platformPalette_; }

    static QPalette lightPalette();
    static QPalette darkPalette();

private slots:
    void portalSettingChanged(const QDBusMessage& message);

private:
    Appearance();
    // The portal's colour scheme: 0 no preference, 1 dark, 2 light; none without a portal.
    std::optional<unsigned> readPortalScheme() const;
    void followSystem();

    QPalette platformPalette_;
    AppAppearance current_ = AppAppearance::system;
    std::optional<unsigned> portalScheme_;
    bool watchingPortal_ = false;
};

// Sets the look of the running application (Appearance::instance().apply).
void applyAppearance(AppAppearance appearance);

} // namespace tolvex
