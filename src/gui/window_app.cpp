/*
 * Starts the mail app and runs it to its end. Under a lock on the data folder it first tries to
 * pass its links to an instance already running, and ends if one takes them. Otherwise it builds
 * the application, the environment, the delegate and the scenes, in that order, and enters the
 * event loop. The first turn of the loop listens for later starts, frees the lock and launches.
 * Callbacks hold references to locals here, which stay valid because the function never returns.
 */
#include "gui/window_app.h"

#include "app/accounts/build_settings.h"
#include "app/app_model.h"
#include "gui/app_delegate.h"
#include "gui/app_icon.h"
#include "gui/app_scenes.h"
#include "gui/main_window.h"
#include "gui/qt_run_loop.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/system/desktop_mail_notifier.h"
#include "gui/system/notification_sounds.h"
#include "gui/system/qt_desktop.h"
#include "gui/system/qt_logo_rasterizer.h"
#include "gui/system/single_instance.h"
#include "platform/data_folder.h"
#include "platform/log.h"
#include "platform/url.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvex {

namespace {

// The data folder locked against other starts while this one finds out whether it is the first, so
// two starts at once never both listen.
class ClaimLock {
public:
    // The lock belongs to the open descriptor; O_CLOEXEC closes it in programs this process
    // starts, so they cannot keep the lock held.
    explicit ClaimLock(const std::filesystem::path& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            return;
        }
        // Waits for another start at most 100 times 50 ms, about 5 s, then goes on without the
        // lock rather than hang.
        for (int attempt = 0; attempt < 100 && flock(fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ClaimLock() { release(); }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

    // Closing the descriptor drops the lock. Setting it to -1 lets the destructor call this again
    // without closing a number that may since belong to another file.
    void release() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Keeps the links as they were typed, in order; arguments that do not parse or have another scheme
// are skipped.
std::vector<std::string> mailtoArguments(int argc, char** argv) {
    std::vector<std::string> links;
    for (int index = 1; index < argc; ++index) {
        const std::optional<Url> parsed = Url::parse(argv[index]);
        if (parsed && parsed->scheme() == "mailto") {
            links.emplace_back(argv[index]);
        }
    }
    return links;
}

// _Exit runs no destructors or exit handlers and need not flush, so buffered output is written out
// first.
[[noreturn]] void endProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

void runWindowApp(int argc, char** argv) {
    const std::vector<std::string> links = mailtoArguments(argc, argv);

    std::optional<std::filesystem::path> dataFolder;
    try {
        dataFolder = DataFolder::create();
    } catch (const DataFolder::Failure& failure) {
        // The start goes on without a folder: no lock, no hand-off, no listening, and an empty
        // path in the environment.
        Log::error(std::string("No data folder: ") + failure.what());
    }

    std::optional<ClaimLock> claim;
    if (dataFolder) {
        claim.emplace(*dataFolder);
        // A start without links still has something to send, the single line "activate".
        const std::vector<std::string> request = links.empty() ? std::vector<std::string>{"activate"} : links;
        try {
            if (SingleInstance::handOff(SingleInstance::socketPath(*dataFolder), request)) {
                endProcess(0);
            }
        } catch (const SingleInstance::NoAnswer& failure) {
            std::fprintf(stderr, "tolvex-mail: %s\n", failure.what());
            endProcess(1);
        }
    }

    MessageWebView::prepareProcess();
    // Both live until the process ends.
    auto* const application = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvex Mail"));
    QApplication::setDesktopFileName(QStringLiteral("tolvex-mail"));
    QApplication::setWindowIcon(appIcon());
    auto* const loop = new QtRunLoop;
    // Made before the delegate, which they reach only once it exists.
    AppScenes* scenes = nullptr;

    // Captures `scenes` by reference because it is still null here; a count that arrives before
    // the scenes exist is dropped.
    auto desktop = std::make_shared<QtDesktop>([&scenes](int count) {
        if (QWidget* const main = scenes == nullptr ? nullptr : scenes->windows().find(AppScenes::main)) {
            main->setWindowTitle(MainWindow::titleFor(count));
        }
    });
    AppModel::Environment environment;
    environment.loop = loop;
    environment.defaults = &UserDefaults::standard();
    environment.dataFolder = dataFolder.value_or(std::filesystem::path());
    environment.desktop = desktop;
    environment.logoRasterizer = std::make_shared<QtLogoRasterizer>();
    DesktopMailNotifier::Options notifications;
    // Shown again as a second start would show it: un-minimised, in front, with the focus.
    notifications.raise = [&scenes, desktop] {
        if (scenes != nullptr) {
            scenes->showMain()->setWindowTitle(MainWindow::titleFor(desktop->launcherCount()));
        }
    };
    // The sounds object is made once and shared by later calls, while the chosen sound is read at
    // each call, so a new choice counts from the next one.
    notifications.soundHints = [sounds = std::make_shared<NotificationSounds>(
                                    NotificationSounds::standardFolder, nullptr)] {
        return sounds->hints(UserDefaults::standard().stringForKey("notificationSound").value_or("default"));
    };
    environment.notifier =
        std::make_shared<DesktopMailNotifier>(QDBusConnection::sessionBus(), notifications);
    auto* const delegate =
        new AppDelegate(std::move(environment), AppDelegate::standardPorts(*loop, dataFolder.value_or("")));

    scenes = new AppScenes(*delegate, websiteHost());
    // The count callback reaches only a main window that is already open, so one just made gets
    // its title from the current count here.
    const auto showMainWindow = [scenes, desktop] {
        QWidget* const main = scenes->showMain();
        main->setWindowTitle(MainWindow::titleFor(desktop->launcherCount()));
    };

    SingleInstance* instance = nullptr;
    if (dataFolder) {
        instance = new SingleInstance(
            SingleInstance::socketPath(*dataFolder), [scenes, desktop](std::vector<std::string> lines) {
                // The request may have opened the main window, so its title is set afterwards.
                scenes->takeRequest(std::move(lines));
                if (QWidget* const main = scenes->windows().find(AppScenes::main)) {
                    main->setWindowTitle(MainWindow::titleFor(desktop->launcherCount()));
                }
            });
    }

    // Listening starts in the loop's first turn, right before launch, so no request is taken before the
    // launch has decided.
    QTimer::singleShot(0, application, [delegate, showMainWindow, links, instance, &claim] {
        // A non-null instance implies a data folder, and so a claim. The lock goes only after
        // listen(): freed earlier, a waiting start could find nobody listening and become a second
        // instance.
        if (instance != nullptr) {
            instance->listen();
            claim->release();
        }
        // When launch() returns false, no window is shown and the links are not opened.
        if (delegate->launch()) {
            showMainWindow();
            delegate->openMailtoURLs(links);
        }
    });
    const int status = QApplication::exec();
    Log::debug("The window app ends");
    endProcess(status);
}

} // namespace tolvex
