/*
 * Brings the app up around one model and feeds it events from outside: notification answers,
 * network changes, mail links and the quit signal. The launch reaches the system through
 * replaceable ports and goes on only once the engine lock is held. Slow work is spawned on the
 * model's loop, so neither the launch nor the opening of links waits for it. The callbacks and
 * tasks hold the model by shared pointer rather than going through the delegate.
 */
#include "gui/app_delegate.h"

#include "app/ports/mail_notifier.h"
#include "app/temporary_attachments.h"
#include "gui/apply_appearance.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/log.h"
#include "platform/url.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

#include <chrono>
#include <utility>

namespace tolvex {

namespace {

using namespace std::chrono_literals;

// Together at most 50 x 200 ms, or 10 s, of waiting for an account.
constexpr int accountChecks = 50;
constexpr auto accountCheckWait = 200ms;

// Text that does not parse as a URL counts as no mail link.
bool isMailtoLink(const std::string& url) {
    const std::optional<Url> parsed = Url::parse(url);
    return parsed && parsed->scheme() == "mailto";
}

// A configured account is not enough: it counts once a runtime is registered under its email. With
// no accounts the answer is false.
bool someAccountIsReady(const AppModel& model) {
    for (const AccountConfig& account : model.accounts.get()) {
        if (model.runtimes->contains(account.email)) {
            return true;
        }
    }
    return false;
}

} // namespace

void AppDelegate::showAlert(const std::string& title, const std::string& text) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Tolvex Mail"), QString::fromStdString(title),
                      QMessageBox::Ok);
    alert.setInformativeText(QString::fromStdString(text));
    alert.setDefaultButton(QMessageBox::Ok);
    alert.exec();
}

// The data folder is copied into the lock's closure, but the loop is held by reference and must
// outlive the returned ports.
AppDelegate::Ports AppDelegate::standardPorts(RunLoop& loop, const std::filesystem::path& dataFolder) {
    Ports ports;
    ports.applyAppearance = [] { applyAppearance(); };
    ports.acquireEngineLock = [dataFolder] { return EngineLock::acquireAtStart(dataFolder); };
    ports.showAlert = showAlert;
    ports.terminate = [] { QCoreApplication::quit(); };
    ports.makeConnectivityWatcher =
        [&loop](ConnectivityWatcher::OnChange onChange) -> std::unique_ptr<ConnectivityWatcher> {
        try {
            return std::make_unique<ConnectivityWatcher>(loop, std::move(onChange));
        } catch (const std::exception& failure) {
            Log::warning(std::string("Network changes go unnoticed: ") + failure.what());
            return std::make_unique<ConnectivityWatcher>(std::move(onChange));
        }
    };
    return ports;
}

AppDelegate::AppDelegate(AppModel::Environment environment, Ports ports)
    : model(AppModel::make(std::move(environment))), ports_(std::move(ports)) {
    // The connection is tied to the application, not to this object, so the delegate must still
    // exist when aboutToQuit is sent. Without an application instance no clean-up is connected.
    if (QCoreApplication* const application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                         [this] { willTerminate(); });
    }
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::launch() {
    // 1. Appearance first: the alert below already uses it.
    ports_.applyAppearance();

    // 2, 3. The engine lock, or the alert and the end.
    std::optional<EngineLock> lock = ports_.acquireEngineLock();
    // On refusal the model is never started, and `engineLock` and `connectivity` stay empty.
    if (!lock) {
        ports_.showAlert(lockAlertTitle, lockAlertText);
        ports_.terminate();
        return false;
    }
    // Kept as long as the delegate lives; AppScenes::takeRequest also reads it as the sign that
    // the launch was allowed.
    engineLock = std::move(lock);

    // 4.
    TemporaryAttachments::removeTemporaryAttachments();

    // 5 to 8. The notifier's answers lead back to this model.
    if (const std::shared_ptr<MailNotifier> notifier = model->environment().notifier) {
        // The handlers are in place before the model starts, so an answer to one of its
        // notifications finds them set.
        notifier->becomeResponder();
        notifier->onOpen = [model = model](std::optional<std::int64_t> rowID) {
            model->revealMessage(rowID);
        };
        notifier->onCopyCode = [model = model](std::int64_t rowID) {
            spawn(model->loop(), AppModel::copyCode(model, rowID));
        };
        notifier->setCategories(
            {NotificationCategory{"sign-in-code", {NotificationAction{"copy-code", "Copy Code"}}}});
    }

    // 9. Not waited for.
    spawn(model->loop(), AppModel::startModel(model));

    // 10.
    connectivity =
        ports_.makeConnectivityWatcher([model = model](const std::string& reason, RunLoop::Duration delay) {
            model->scheduleCatchUp(reason, delay);
        });
    return true;
}

std::vector<TaskHandle> AppDelegate::openMailtoURLs(const std::vector<std::string>& urls) {
    std::vector<TaskHandle> started;
    for (const std::string& url : urls) {
        if (isMailtoLink(url)) {
            started.push_back(spawn(model->loop(), waitForAccounts(model, url)));
        }
    }
    return started;
}

void AppDelegate::willTerminate() {
    // Done at launch as well, so copies left by a run that ended without the quit signal go at the
    // next start.
    TemporaryAttachments::removeTemporaryAttachments();
}

// The model and the link are taken by value because the coroutine goes on after its caller has
// returned.
Task<void> AppDelegate::waitForAccounts(std::shared_ptr<AppModel> model, std::string url) {
    Log::debug("Opening the mail link " + url);
    // The check comes before the sleep, so a ready account costs no wait. When all checks fail the
    // loop simply ends, and the draft is tried all the same.
    for (int check = 0; check < accountChecks; ++check) {
        if (someAccountIsReady(*model)) {
            break;
        }
        co_await sleepFor(accountCheckWait);
    }
    const std::optional<std::int64_t> draft = co_await AppModel::draftFromMailto(model, url);
    // With no draft made, an earlier `draftToOpen` is left as it was.
    if (draft) {
        model->draftToOpen = draft;
    }
}

} // namespace tolvex
