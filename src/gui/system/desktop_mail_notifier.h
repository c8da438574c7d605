// New-mail notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Keeps the service's ids for the notifications this process posted, so a repeat
// replaces its earlier one and a read message's notification can be closed.
#pragma once

#include "app/ports/mail_notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QDBusMessage;

namespace tolvex {

class DesktopMailNotifier : public QObject, public MailNotifier {
    Q_OBJECT

public:
    struct Options {
        // Whether the app is in front (nothing is posted then). Empty: Qt's application state.
        std::function<bool()> isActive;
        // Brings the window app to the front before `onOpen`. Empty: nothing.
        std::function<void()> raise;
        // The hints naming the sound of a new notification. Empty: none.
        std::function<QVariantMap()> soundHints;
    };

    explicit DesktopMailNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), Options options = {});

    void becomeResponder() override;
    void setCategories(const std::vector<NotificationCategory>& categories) override;
    void notifyNewMail(const std::vector<StoredMessage>& messages,
                       const std::set<std::int64_t>& signInCodeIDs,
                       const std::optional<std::string>& accountLabel) override;

    void removeDelivered(const std::vector<std::int64_t>& rowIDs) override;

    // There is no permission to ask for: notifications are allowed while the service answers, and off
    // while none does.
    NotificationAuthorization notificationSettings() const override;
    // Whether the service answers; there is no prompt.
    bool requestAuthorization() const override;
    // "notifications 2, badge setting 0" when the service answers, status 1 when it does not.
    std::string checkBadgeAuthorization() const override;

private slots:
    void actionInvoked(const QDBusMessage& message);
    void notificationClosed(const QDBusMessage& message);

private:
    struct Pending {
        QString key;
        std::optional<std::int64_t> rowID;
        QString title;
        QString body;
        QStringList actions;
    };
    struct Posted {
        QString key;
        std::optional<std::int64_t> rowID;
    };

    void post(const std::vector<Pending>& notifications, const QStringList& capabilities);
    bool fromService(const QDBusMessage& message) const;
    // The posted notification named by a signal of the notification service (the notification's id
    // and one more argument); end() for any other message.
    std::map<std::uint32_t, Posted>::iterator postedFor(const QDBusMessage& message);

    QDBusConnection bus_;
    Options options_;
    std::vector<NotificationCategory> categories_;
    bool responding_ = false;
    // Our key ("mail-<id>", "summary-<UUID>") to the service's id, and back.
    std::map<QString, std::uint32_t> serverIDs_;
    std::map<std::uint32_t, Posted> posted_;
};

} // namespace tolvex
