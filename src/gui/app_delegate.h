#pragma once

#include "app/app_model.h"
#include "gui/system/connectivity_watcher.h"
#include "platform/async/task.h"
#include "platform/async/task_handle.h"
#include "platform/engine_lock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

// The window app's owner of the one AppModel: its launch (appearance, the engine lock, notifications,
// the model's start, connectivity), mail links handed to the app, and the clean-up at quit. Main thread;
// made after the QApplication, before any window asks for the model.
class AppDelegate {
public:
    static constexpr const char* lockAlertTitle = "Tolvex Mail is running in a terminal";
    static constexpr const char* lockAlertText =
        "Quit the terminal client (press q) and open Tolvex Mail again. Only one of them can sync at a time.";

    // What launch reaches beyond the model; tests replace single entries.
    struct Ports {
        std::function<void()> applyAppearance;
        std::function<std::optional<EngineLock>()> acquireEngineLock;
        // Shows a modal alert and returns once it is dismissed.
        std::function<void(const std::string& title, const std::string& text)> showAlert;
        // Ends the application (its quit callback runs).
        std::function<void()> terminate;
        std::function<std::unique_ptr<ConnectivityWatcher>(ConnectivityWatcher::OnChange)>
            makeConnectivityWatcher;
    };

    // The app's modal alert (warning style, one OK button); returns once it is dismissed.
    static void showAlert(const std::string& title, const std::string& text);

    // The standard ports: the app's appearance, the lock in the environment's data folder, a message
    // box, QCoreApplication::quit and a watcher of the network and of sleep.
    static Ports standardPorts(RunLoop& loop, const std::filesystem::path& dataFolder);

    // Creates the model (nothing is started) and runs willTerminate when the application is about to
    // quit.
    AppDelegate(AppModel::Environment environment, Ports ports);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    const std::shared_ptr<AppModel> model;
    std::unique_ptr<ConnectivityWatcher> connectivity;
    std::optional<EngineLock> engineLock;

    // The launch steps, in order; false when the engine lock was refused (the alert was shown and the
    // application told to end).
    bool launch();
    // One task per mailto link (scheme in any case); other addresses are skipped silently.
    std::vector<TaskHandle> openMailtoURLs(const std::vector<std::string>& urls);
    // Removes the temporary attachment copies; stops nothing else.
    void willTerminate();

    // Waits (at most 50 checks, 0.2 s apart) until some account has a runtime, then makes the link's
    // draft and hands it to the main window through `draftToOpen`.
    static Task<void> waitForAccounts(std::shared_ptr<AppModel> model, std::string url);

private:
    Ports ports_;
};

} // namespace tolvex
