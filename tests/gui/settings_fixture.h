// A model for the settings window's tests, with a notifier whose answer the test sets, and pumping.
#pragma once

#include "app/model_fixture.h"
#include "gui/qt_application.h"
#include "gui/scripted_notifier.h"
#include "gui/theme_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace tolvex::test {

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
    std::shared_ptr<ScriptedNotifier> notifier_ = std::make_shared<ScriptedNotifier>();
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex::test
