// The first run's view over a model with a notifier whose answer the test sets; reduced motion on, so
// pages and banners change at once.
#pragma once

#include "app/model_fixture.h"
#include "gui/qt_application.h"
#include "gui/scripted_notifier.h"
#include "gui/setup/onboarding_view.h"
#include "gui/theme_environment.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace tolvex::test {

// Gives the onboarding tests a view over a model whose notifier they control, and the means to
// press its buttons by title. SetUp prepares the model, `view` shows the pages, and `press` clicks
// and then settles, so a test can check the next page straight away.
AccountConfig account(const std::string& email) {
    AccountConfig config;
    config.email = email;
    return config;
}

class OnboardingViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }

    void SetUp() override {
        setenv("TOLVEX_REDUCE_MOTION", "1", 1);
        test::qtApplication();
        // The first model serves to supply a complete environment. The notifier is exchanged
        // before the second is made, so the tested model asks `notifier_`.
        AppModel::Environment environment = fixture_.makeModel()->environment();
        environment.notifier = notifier_;
        model_ = AppModel::make(environment);
        model_->showOnboarding = true;
    }

    std::unique_ptr<OnboardingView> view() {
        auto made = std::make_unique<OnboardingView>(model_);
        made->resize(1000, 720);
        made->show();
        settle();
        return made;
    }

    // Work on one queue can leave work for the other, so both are run in turn, three times.
    void settle() {
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
            fixture_.loop.runUntilIdle();
        }
    }

    // Hidden buttons with the same title are passed over. A fatal failure here ends this helper
    // but not the calling test, so callers check the step afterwards.
    void press(OnboardingView& view, const QString& title) {
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
            if (button->text() == title && button->isVisible()) {
                ASSERT_TRUE(button->isEnabled()) << title.toStdString();
                button->click();
                settle();
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }

    // Returns null when no primary button is visible.
    static QAbstractButton* primary(OnboardingView& view) {
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>("primary")) {
            if (button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    test::ModelFixture fixture_;
    std::shared_ptr<ScriptedNotifier> notifier_ = std::make_shared<ScriptedNotifier>();
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex::test
