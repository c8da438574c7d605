/*
 * Posts new mail as desktop notifications over D-Bus and leads clicks on them back to messages.
 * notifyNewMail prepares the texts, asks the service for its information and capabilities without
 * blocking, and hands the batch to post. Two maps join the halves: serverIDs_ leads from a
 * notification's key to the service's id, posted_ from that id to the key and the message's row.
 * Replies to Notify fill both, and notificationClosed clears them. Clicks and closings arrive only
 * once becomeResponder has been called.
 */
#include "gui/system/desktop_mail_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QLocale>
#include <QUuid>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tolvex {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString signInCategory = QStringLiteral("sign-in-code");
const QString copyCodeAction = QStringLiteral("copy-code");

QDBusMessage serviceCall(const QString& method) {
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

QString senderOf(const StoredMessage& message) {
    return QString::fromStdString(message.fromName.empty() ? message.fromAddress : message.fromName);
}

QString subjectOf(const StoredMessage& message) {
    return message.subject.empty() ? QStringLiteral("(no subject)") : QString::fromStdString(message.subject);
}

// "From " and the names joined the way the user's language joins a list.
QString fromNames(const std::vector<QString>& names) {
    // ICU picks the separators and the final word for the locale: in German, three names come out
    // as "A, B und C".
    std::vector<icu::UnicodeString> items;
    for (const QString& name : names) {
        items.push_back(icu::UnicodeString::fromUTF8(name.toStdString()));
    }
    // Must start as U_ZERO_ERROR, because ICU functions return at once when handed a status that
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        icu::Locale::createCanonical(QLocale().name().toStdString().c_str()), status));
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && formatter) {
        formatter->format(items.data(), static_cast<std::int32_t>(items.size()), joined, status);
    }
    // Checked again because format can fail after the formatter was created. Either failure falls
    // back to names joined with commas.
    if (U_FAILURE(status) || !formatter) {
        QStringList plain;
        for (const QString& name : names) {
            plain << name;
        }
        return QStringLiteral("From ") + plain.join(QStringLiteral(", "));
    }
    std::string utf8;
    joined.toUTF8String(utf8);
    return QStringLiteral("From ") + QString::fromStdString(utf8);
}

} // namespace

DesktopMailNotifier::DesktopMailNotifier(QDBusConnection bus, Options options)
    : bus_(std::move(bus)), options_(std::move(options)) {
    if (!options_.isActive) {
        options_.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    }
}

void DesktopMailNotifier::becomeResponder() {
    // Later calls return here, so the two signals are connected once however often this is called.
    if (responding_) {
        return;
    }
    responding_ = true;
    // Any sender: `fromService` decides, so a signal from another client is never taken.
    bus_.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(QDBusMessage)));
    bus_.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(QDBusMessage)));
}

void DesktopMailNotifier::setCategories(const std::vector<NotificationCategory>& categories) {
    categories_ = categories;
}

// Splits the batch into sign-in codes and ordinary mail, builds one Pending for each notification
// and starts the queries that end in post. Nothing is posted while the app is active. The
// categories must be set beforehand, as their actions are copied here.
void DesktopMailNotifier::notifyNewMail(const std::vector<StoredMessage>& messages,
                                        const std::set<std::int64_t>& signInCodeIDs,
                                        const std::optional<std::string>& accountLabel) {
    if (messages.empty() || options_.isActive()) {
        return;
    }
    // These point into `messages` and hold only during this call; Pending copies what the later
    // replies need.
    std::vector<const StoredMessage*> codes;
    std::vector<const StoredMessage*> ordinary;
    for (const StoredMessage& message : messages) {
        (message.id && signInCodeIDs.contains(*message.id) ? codes : ordinary).push_back(&message);
    }
    // A flat list with each identifier followed by its title, the form in which Notify takes
    // actions.
    QStringList codeActions;
    for (const NotificationCategory& category : categories_) {
        if (QString::fromStdString(category.identifier) == signInCategory) {
            for (const NotificationAction& action : category.actions) {
                codeActions << QString::fromStdString(action.identifier)
                            << QString::fromStdString(action.title);
            }
        }
    }
    const QString label = accountLabel ? QString::fromStdString(*accountLabel) : QString();
    // Dereferences the id without a test, so callers must pass a message that has one. Codes do by
    // the split above; ordinary messages are tested in the loop below. The key is the same each
    // time: row 42 gives "mail-42", so posting it again replaces the earlier notification.
    auto single = [&](const StoredMessage& message, bool withCode) {
        Pending pending{QStringLiteral("mail-%1").arg(*message.id),
                        message.id,
                        senderOf(message),
                        subjectOf(message),
                        {}};
        if (withCode) {
            pending.actions = codeActions;
        }
        return pending;
    };
    std::vector<Pending> notifications;
    // Four or more ordinary messages shrink to one summary, while codes keep their own
    // notifications so that each can offer its actions. Five ordinary and one code give two
    // notifications; three ordinary and one code give four. A message without an id counts in the
    // summary but gets no notification of its own.
    if (ordinary.size() >= 4) {
        std::vector<QString> names;
        for (const StoredMessage* message : ordinary) {
            const QString name = senderOf(*message);
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
        // Names are already free of duplicates here. Three senders are all named; with five, the
        // first three stay and "others" becomes the fourth item.
        if (names.size() > 3) {
            names.resize(3);
            names.push_back(QStringLiteral("others"));
        }
        // The fresh UUID keeps a summary from replacing an earlier one, and without a row id a
        // click on it reaches onOpen with no message.
        notifications.push_back(
            {QStringLiteral("summary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
             std::nullopt,
             QStringLiteral("%1 new messages").arg(ordinary.size()),
             fromNames(names),
             {}});
        for (const StoredMessage* message : codes) {
            notifications.push_back(single(*message, true));
        }
    } else {
        for (const StoredMessage* message : codes) {
            notifications.push_back(single(*message, true));
        }
        for (const StoredMessage* message : ordinary) {
            if (message->id) {
                notifications.push_back(single(*message, false));
            }
        }
    }
    // Added before post escapes the body, so the label is escaped together with the text.
    if (!label.isEmpty()) {
        for (Pending& pending : notifications) {
            pending.body = label + QLatin1Char('\n') + pending.body;
        }
    }
    // Permission is the service answering; its capabilities decide actions and markup.
    auto* information = new QDBusPendingCallWatcher(
        bus_.asyncCall(serviceCall(QStringLiteral("GetServerInformation"))), this);
    // The batch is captured by value because this method has returned by the time the reply comes.
    // With `this` as context, neither callback runs after the notifier is destroyed.
    connect(information, &QDBusPendingCallWatcher::finished, this,
            [this, notifications](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // No answer means no notification service, and the batch is dropped.
                if (call->isError()) {
                    return;
                }
                auto* capabilities = new QDBusPendingCallWatcher(
                    bus_.asyncCall(serviceCall(QStringLiteral("GetCapabilities"))), this);
                connect(capabilities, &QDBusPendingCallWatcher::finished, this,
                        [this, notifications](QDBusPendingCallWatcher* caps) {
                            caps->deleteLater();
                            const QDBusPendingReply<QStringList> reply = *caps;
                            // A failed capability query does not stop the batch: it goes out
                            // without actions and with an unescaped body.
                            post(notifications, reply.isError() ? QStringList() : reply.value());
                        });
            });
}

void DesktopMailNotifier::post(const std::vector<Pending>& notifications, const QStringList& capabilities) {
    const bool actions = capabilities.contains(QStringLiteral("actions"));
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    for (const Pending& pending : notifications) {
        QString body = pending.body;
        // A service that reads markup would take angle brackets and ampersands in a subject as
        // tags and entities. Quotation marks are turned back because they need no escaping outside
        // an attribute. The title is left as it is, since the summary is plain text.
        if (markup) {
            body = body.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        }
        QStringList actionList;
        if (actions) {
            // "default" is the action reported when the notification itself is clicked;
            // actionInvoked treats it as opening the message.
            actionList << QStringLiteral("default") << QStringLiteral("Open") << pending.actions;
        }
        QVariantMap hints = options_.soundHints ? options_.soundHints() : QVariantMap();
        hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
        const auto known = serverIDs_.find(pending.key);
        // 0 asks for a new notification; a known id makes the service replace that one in place.
        const std::uint32_t replaces = known == serverIDs_.end() ? 0 : known->second;
        QDBusMessage call = serviceCall(QStringLiteral("Notify"));
        // The argument types must match Notify's signature, so the id stays an unsigned 32-bit
        // value. The final -1 leaves the display time to the service.
        call.setArguments({QStringLiteral("Tolvex Mail"), QVariant::fromValue(replaces), QString(),
                           pending.title, body, actionList, hints, -1});
        // Sent one after another on one connection, so they reach the service in this order.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, key = pending.key, rowID = pending.rowID](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    const QDBusPendingReply<std::uint32_t> reply = *done;
                    if (reply.isError()) {
                        return;
                    }
                    const std::uint32_t id = reply.value();
                    // When key mail-42 moves from id 7 to id 9, the entry for 7 must go. Otherwise
                    // a late closing signal for 7 would find mail-42 and erase its link to 9.
                    if (const auto old = serverIDs_.find(key); old != serverIDs_.end() && old->second != id) {
                        posted_.erase(old->second);
                    }
                    serverIDs_[key] = id;
                    posted_[id] = Posted{key, rowID};
                });
    }
}

void DesktopMailNotifier::removeDelivered(const std::vector<std::int64_t>& rowIDs) {
    for (const std::int64_t rowID : rowIDs) {
        const auto known = serverIDs_.find(QStringLiteral("mail-%1").arg(rowID));
        if (known == serverIDs_.end()) {
            continue;
        }
        // Only asks for the closing; both maps keep their entries until notificationClosed hears
        // of it. Summaries cannot be reached here, as their keys hold no row id.
        QDBusMessage call = serviceCall(QStringLiteral("CloseNotification"));
        call.setArguments({QVariant::fromValue(known->second)});
        bus_.asyncCall(call);
    }
}

NotificationAuthorization DesktopMailNotifier::notificationSettings() const {
    return requestAuthorization() ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
}

// Blocks the caller for up to 2000 ms. Any normal reply counts as permission; an error or a
// timeout counts as denied.
bool DesktopMailNotifier::requestAuthorization() const {
    return bus_.call(serviceCall(QStringLiteral("GetServerInformation")), QDBus::Block, 2000).type() ==
           QDBusMessage::ReplyMessage;
}

std::string DesktopMailNotifier::checkBadgeAuthorization() const {
    return requestAuthorization() ? "notifications 2, badge setting 0" : "notifications 1, badge setting 0";
}

bool DesktopMailNotifier::fromService(const QDBusMessage& message) const {
    // A signal carries its sender's unique connection name, such as ":1.42", not the well-known
    // name, so the current owner is looked up for the comparison. With no owner, nothing matches.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(service);
    return owner.isValid() && !owner.value().isEmpty() && message.service() == owner.value();
}

std::map<std::uint32_t, DesktopMailNotifier::Posted>::iterator
DesktopMailNotifier::postedFor(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Both signals carry two arguments, the id first; the count is checked before the arguments
    // are indexed here and in actionInvoked. An unknown id also yields end().
    if (arguments.size() != 2 || !fromService(message)) {
        return posted_.end();
    }
    return posted_.find(arguments[0].toUInt());
}

void DesktopMailNotifier::actionInvoked(const QDBusMessage& message) {
    const auto found = postedFor(message);
    if (found == posted_.end()) {
        return;
    }
    // Copied before the callbacks run, since one of them could change posted_ and leave `found`
    // invalid.
    const std::optional<std::int64_t> rowID = found->second.rowID;
    // Copying a code neither raises the app nor opens the message; any other action does both.
    if (message.arguments()[1].toString() == copyCodeAction) {
        if (rowID && onCopyCode) {
            onCopyCode(*rowID);
        }
        return;
    }
    if (options_.raise) {
        options_.raise();
    }
    if (onOpen) {
        onOpen(rowID);
    }
}

void DesktopMailNotifier::notificationClosed(const QDBusMessage& message) {
    const auto found = postedFor(message);
    if (found == posted_.end()) {
        return;
    }
    // The key is read through `found`, so this must come before the erase that invalidates it.
    serverIDs_.erase(found->second.key);
    posted_.erase(found);
}

} // namespace tolvex
