// A model for the settings window's tests, with a notifier whose answer the test sets, and pumping.
#pragma once

#include "app/model_fixture.h"
#include "app/ports/mail_notifier.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tolvex::test {

class SettingsNotifier final : public MailNotifier {
public:
    void notifyNewMail(const std::vector<StoredMessage>&, const std::set<std::int64_t>&,
                       const std::optional<std::string>&) override {}
    NotificationAuthorization notificationSettings() const override { return status; }
    bool requestAuthorization() const override {
        ++requests;
        return status == NotificationAuthorization::authorized;
    }

    NotificationAuthorization status = NotificationAuthorization::notDetermined;
    mutable int requests = 0;
};

class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useTemporaryThemeSettings(); }

    void SetUp() override {
        qtApplication();
        AppModel::Environment environment = fixture_.makeModel()->environment();
        environment.notifier = notifier_;
        model_ = AppModel::make(environment);
    }

    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            fixture_.loop.runUntilIdle();
        }
    }

    ModelFixture fixture_;
    std::shared_ptr<SettingsNotifier> notifier_ = std::make_shared<SettingsNotifier>();
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex::test
