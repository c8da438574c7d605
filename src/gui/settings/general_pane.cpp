/*
 * Builds the general settings form and handles its two kinds of slow work: asking about
 * notification permission and running xdg-mime. Permission tasks run on the loop and report to
 * setNotifications(), which stores the status and redraws the row from it. Sound, undo and
 * follow-up choices are written to the defaults as soon as the user picks them. The xdg-mime run
 * is held in mailto_, and that pointer decides whether a result still counts.
 */
#include "gui/settings/general_pane.h"

#include "app/notification_permission.h"
#include "app/settings/general_settings.h"
#include "gui/settings/settings_form.h"
#include "gui/system/notification_sounds.h"
#include "gui/theme/control_look.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"
#include "platform/user_defaults.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tolvex {

namespace {

// The pane may be destroyed before the answer arrives. The QPointer is null by then and the status
// is dropped, while the shared notifier is handed on to the task.
Task<void> readPermission(std::shared_ptr<MailNotifier> notifier, QPointer<GeneralPane> pane,
                          bool checkBadge) {
    return readNotificationPermission(std::move(notifier), checkBadge,
                                      [pane](NotificationAuthorization status) {
                                          if (pane) {
                                              pane->setNotifications(status);
                                          }
                                      });
}

Task<void> allowNotifications(std::shared_ptr<MailNotifier> notifier, QPointer<GeneralPane> pane) {
    return requestNotificationPermission(std::move(notifier), [pane](NotificationAuthorization status) {
        if (pane) {
            pane->setNotifications(status);
        }
    });
}

// The stored number, when the key holds one.
std::optional<double> storedNumber(const UserDefaults& defaults, const char* key, double fallback) {
    // There are three outcomes: a missing key gives the fallback, a number gives itself, and
    // another JSON type, such as the string "10", gives nothing, which the callers show as no
    // selection.
    const std::optional<nlohmann::json> value = defaults.value(key);
    if (!value) {
        return fallback;
    }
    if (!value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

QComboBox* picker(QWidget* parent) {
    auto* const combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyControlLook(*combo);
    return combo;
}

} // namespace

GeneralPane::GeneralPane(RunLoop& loop, UserDefaults& defaults, Ports ports, QWidget* parent)
    : QWidget(parent), loop_(loop), defaults_(defaults), ports_(std::move(ports)) {
    setObjectName("generalPane");
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);

    QVBoxLayout* const first = form->addSection();
    auto* const permission = new QWidget;
    auto* const permissionLine = new QHBoxLayout(permission);
    permissionLine->setContentsMargins(0, 0, 0, 0);
    permissionLine->setSpacing(10);
    notificationStatus_ = SettingsForm::caption({}, permission);
    notificationStatus_->setObjectName("notificationStatus");
    notificationStatus_->setWordWrap(false);
    notificationButton_ = new QPushButton(permission);
    notificationButton_->setObjectName("notificationButton");
    notificationButton_->setAutoDefault(false);
    applyControlLook(*notificationButton_);
    permissionLine->addWidget(notificationStatus_);
    permissionLine->addWidget(notificationButton_);
    connect(notificationButton_, &QPushButton::clicked, this, [this] {
        // The action is worked out at the click from the same status that set the button's label,
        // so the two agree. Without a port for opening the settings, the second case does nothing.
        if (GeneralSettings::notificationRow(notifications_).action ==
            GeneralSettings::Action::allowNotifications) {
            spawn(loop_, allowNotifications(ports_.notifier, this));
        } else if (ports_.openNotificationSettings) {
            ports_.openNotificationSettings();
        }
    });
    first->addWidget(SettingsForm::row(QStringLiteral("Notifications"), permission));

    sound_ = picker(this);
    sound_->setObjectName("sound");
    fillSounds();
    connect(sound_, &QComboBox::activated, this, &GeneralPane::soundChosen);
    first->addWidget(SettingsForm::row(QStringLiteral("Sound"), sound_));
    notificationCaption_ = SettingsForm::caption({}, this);
    notificationCaption_->setObjectName("notificationCaption");
    first->addWidget(notificationCaption_);

    QVBoxLayout* const second = form->addSection();
    undo_ = picker(this);
    undo_->setObjectName("undoWindow");
    for (const auto& choice : GeneralSettings::undoChoices()) {
        undo_->addItem(QString::fromStdString(choice.label), choice.value);
    }
    const std::optional<double> undo =
        storedNumber(defaults_, "undoWindowSeconds", GeneralSettings::defaultUndoSeconds);
    // A stored number that is not among the choices makes findData() return -1, which leaves the
    // box blank just like a value that is not a number.
    undo_->setCurrentIndex(undo ? undo_->findData(*undo) : -1);
    connect(undo_, &QComboBox::activated, this,
            [this](int index) { defaults_.set("undoWindowSeconds", undo_->itemData(index).toDouble()); });
    second->addWidget(SettingsForm::row(QStringLiteral("Undo archive, delete and move for"), undo_));
    second->addWidget(SettingsForm::caption(QString::fromUtf8(GeneralSettings::undoCaption), this));

    followUp_ = picker(this);
    followUp_->setObjectName("followUpDays");
    for (const auto& choice : GeneralSettings::followUpChoices()) {
        followUp_->addItem(QString::fromStdString(choice.label), static_cast<qlonglong>(choice.value));
    }
    const std::optional<double> days =
        storedNumber(defaults_, "followUpDays", static_cast<double>(GeneralSettings::defaultFollowUpDays));
    // Only whole numbers are looked up: 3.0 equals its floor and searches for 3, while 2.5 has
    // floor 2 and selects nothing. Without the check, the cast would cut 2.5 down to 2 and could
    // show a choice that was not stored.
    followUp_->setCurrentIndex(
        days && std::floor(*days) == *days ? followUp_->findData(static_cast<qlonglong>(*days)) : -1);
    connect(followUp_, &QComboBox::activated, this, [this](int index) {
        defaults_.set("followUpDays", static_cast<long long>(followUp_->itemData(index).toLongLong()));
    });
    second->addWidget(SettingsForm::row(QStringLiteral("Show under Waiting when unanswered for"), followUp_));

    auto* const makeDefault = new QPushButton(QStringLiteral("Make Default Mail App"));
    makeDefault->setObjectName("makeDefaultMailApp");
    makeDefault->setAutoDefault(false);
    applyControlLook(*makeDefault);
    connect(makeDefault, &QPushButton::clicked, this, &GeneralPane::makeDefaultMailApp);
    second->addWidget(SettingsForm::row(QString::fromUtf8(GeneralSettings::mailtoLabel), makeDefault));
    defaultStatus_ = SettingsForm::caption({}, this);
    defaultStatus_->setObjectName("defaultStatus");
    defaultStatus_->hide();
    second->addWidget(defaultStatus_);

    // The permission may have been changed elsewhere while the application was inactive, so it is
    // read again on return, this time with checkBadge set. This task is not kept in refresh_, so
    // hiding the pane does not cancel it; the QPointer covers a pane destroyed meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) {
            spawn(loop_, readPermission(ports_.notifier, this, true));
        }
    });
    // Gives the row its texts from the initial status, before a permission task has answered.
    refreshNotificationRow();
}

GeneralPane::~GeneralPane() {
    refresh_.cancel();
    // The process is a child, destroyed by the base class after this class's members are gone.
    // Ending it there can still emit finished(), and the handler would then touch destroyed
    // members, so it is disconnected first.
    if (mailto_) {
        mailto_->disconnect(this);
    }
}

void GeneralPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cancels the earlier read before its handle is overwritten, so a second show event does not
    // leave two of these reads running.
    refresh_.cancel();
    refresh_ = spawn(loop_, readPermission(ports_.notifier, this, false));
}

void GeneralPane::hideEvent(QHideEvent* event) {
    refresh_.cancel();
    QWidget::hideEvent(event);
}

// Both permission tasks deliver their answer here, whether the status was only read or the user
// was asked.
void GeneralPane::setNotifications(NotificationAuthorization status) {
    notifications_ = status;
    refreshNotificationRow();
}

void GeneralPane::refreshNotificationRow() {
    const GeneralSettings::NotificationRow row = GeneralSettings::notificationRow(notifications_);
    notificationStatus_->setVisible(row.status.has_value());
    notificationStatus_->setText(QString::fromStdString(row.status.value_or("")));
    notificationButton_->setText(QString::fromStdString(row.button));
    notificationCaption_->setText(
        QString::fromStdString(GeneralSettings::notificationCaption(notifications_)));
}

// Separators take up an index but carry no value: after two sounds and a separator, the next sound
// has index 3, not 2. So each value is kept as item data and found again with findData() instead
// of by position.
void GeneralPane::fillSounds() {
    sound_->clear();
    const std::vector<std::string> names =
        ports_.sounds ? ports_.sounds->systemSoundNames() : std::vector<std::string>{};
    for (const auto& choice : GeneralSettings::soundChoices(names)) {
        if (choice.separator) {
            sound_->insertSeparator(sound_->count());
        } else {
            sound_->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.value));
        }
    }
    // With nothing stored the default sound is selected; a stored name that is not in the list
    // selects nothing.
    const std::string stored =
        defaults_.stringForKey("notificationSound").value_or(GeneralSettings::defaultSound);
    sound_->setCurrentIndex(sound_->findData(QString::fromStdString(stored)));
}

void GeneralPane::soundChosen(int index) {
    const std::string sound = sound_->itemData(index).toString().toStdString();
    // Saved before the port is checked, so the choice is kept even when there is nothing to play
    // it with.
    defaults_.set("notificationSound", sound);
    if (!ports_.sounds) {
        return;
    }
    // Installing has to come before the preview for sounds that need it; its result is ignored, so
    // the preview is tried either way.
    if (GeneralSettings::installsBeforePreview(sound)) {
        (void)ports_.sounds->installSystemSound(sound);
    }
    ports_.sounds->previewSound(sound);
}

// Starts a new xdg-mime run and shows its outcome under the button. A run still in progress is
// replaced, not waited for.
void GeneralPane::makeDefaultMailApp() {
    if (mailto_) {
        // Disconnected before the kill, so the end of the old run is not reported as a failure.
        mailto_->disconnect(this);
        mailto_->kill();
        mailto_->deleteLater();
    }
    mailto_ = new QProcess(this);
    QProcess* const process = mailto_;
    // Accepts one result per run. The first report clears mailto_, so a later signal from the same
    // process no longer matches and is ignored. deleteLater() is needed because this runs inside
    // one of the process's own signals.
    const auto report = [this, process](const QString& text) {
        if (mailto_ != process) {
            return;
        }
        defaultStatus_->setText(text);
        defaultStatus_->show();
        mailto_->deleteLater();
        mailto_ = nullptr;
    };
    // Both handlers are connected before start(), so a failure to start cannot be missed.
    connect(process, &QProcess::finished, this, [process, report](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
            report(QString::fromUtf8(GeneralSettings::mailtoDone));
            return;
        }
        // The program's own error text is preferred. If it printed nothing and exited with 3, the
        // message ends in "xdg-mime ended with status 3".
        QString error = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        if (error.isEmpty()) {
            error = QStringLiteral("xdg-mime ended with status %1").arg(code);
        }
        report(QString::fromUtf8(GeneralSettings::mailtoFailed) + error);
    });
    // A process that fails to start never emits finished(), so that case is reported here. A crash
    // does emit it and is left to the handler above.
    connect(process, &QProcess::errorOccurred, this, [process, report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            report(QString::fromUtf8(GeneralSettings::mailtoFailed) + process->errorString());
        }
    });
    // No shell: the arguments go to the program as they are.
    process->start(ports_.xdgMime, {QStringLiteral("default"), QStringLiteral("tolvex-mail.desktop"),
                                    QStringLiteral("x-scheme-handler/mailto")});
}

} // namespace tolvex
