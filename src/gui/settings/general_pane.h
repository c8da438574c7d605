#pragma once

#include "app/ports/mail_notifier.h"
#include "platform/async/task_handle.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProcess;
class QPushButton;

namespace tolvex {

class NotificationSounds;
class RunLoop;
class UserDefaults;

// The settings window's General pane: notification permission and sound, the undo window, the days
// before Waiting, and the default mail app. Writes only what the user picks. Main thread.
class GeneralPane final : public QWidget {
    Q_OBJECT

public:
    struct Ports {
        std::shared_ptr<MailNotifier> notifier;
        std::shared_ptr<NotificationSounds> sounds;
        // Opens the desktop's notification settings. Empty: nothing.
        std::function<void()> openNotificationSettings;
        // The program that makes us the mailto handler ("xdg-mime").
        QString xdgMime = QStringLiteral("xdg-mime");
    };

    GeneralPane(RunLoop& loop, UserDefaults& defaults, Ports ports, QWidget* parent = nullptr);
    ~GeneralPane() override;

    NotificationAuthorization notifications() const { return notifications_; }
    void setNotifications(NotificationAuthorization status);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshNotificationRow();
    void fillSounds();
    void soundChosen(int index);
    void makeDefaultMailApp();

    RunLoop& loop_;
    UserDefaults& defaults_;
    Ports ports_;
    NotificationAuthorization notifications_ = NotificationAuthorization::notDetermined;
    TaskHandle refresh_;
    QLabel* notificationStatus_;
    QPushButton* notificationButton_;
    QLabel* notificationCaption_;
    QComboBox* sound_;
    QComboBox* undo_;
    QComboBox* followUp_;
    QLabel* defaultStatus_;
    QProcess* mailto_ = nullptr;
};

} // namespace tolvex
