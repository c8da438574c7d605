// A model for the settings panes: settings, data folder and secrets of the test's own, a manual run loop
// for its tasks, and optionally the seeded store with its two accounts.
#pragma once

#include "app/app_model.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"
#include "platform/async/manual_run_loop.h"
#include "platform/memory_secret_store.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tolvex::test {

struct SettingsPaneFixture {
    TempDir folder;
    ManualRunLoop loop;
    UserDefaults defaults{folder / "settings.json"};
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::map<std::string, std::string> buildValues;
    std::shared_ptr<AppModel> model;

    SettingsPaneFixture() {
        useTemporaryThemeSettings();
        qtApplication();
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.buildValue = [this](const std::string& key) -> std::optional<std::string> {
            const auto found = buildValues.find(key);
            return found == buildValues.end() ? std::nullopt : std::optional(found->second);
        };
        model = AppModel::make(std::move(environment));
    }

    ~SettingsPaneFixture() {
        for (QWidget* const widget : QApplication::topLevelWidgets()) {
            widget->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Qt's queued work (the model watches) and the model's tasks, until both are quiet.
    void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            loop.runUntilIdle();
        }
        QCoreApplication::processEvents();
    }

    static AccountConfig account(const std::string& email,
                                 std::optional<AccountConfig::AuthKind> auth = std::nullopt) {
        AccountConfig config;
        config.email = email;
        config.displayName = email;
        config.imap = ServerEndpoint{"127.0.0.1", 993, TransportSecurity::implicitTLS};
        config.username = email;
        config.auth = auth;
        return config;
    }
};

} // namespace tolvex::test
