// The Sending, Privacy, AI, Agents and Terminal panes in the settings window, light and dark, rendered
// for looking at.
#include "app/ai_config.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/settings/settings_window.h"
#include "gui/settings_pane_fixture.h"
#include "gui/theme/appearance.h"
#include "platform/keychain.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Renders six shots in two looks, twelve images in all, with names such as settings_ai_off_dark.
// The store and account details are filled in first so that the panes have something to show.
TEST(SettingsPanesScreenshots, EachPaneLightAndDark) {
    test::SettingsPaneFixture fixture;
    const test::SeededStore seeded(fixture.folder);
    seeded.showIn(*fixture.model);
    seeded.store->saveSignature(test::SeededStore::ann, "Ann Example\nExample Org");
    seeded.store->addImageSender("kenji@example.jp");
    seeded.store->addImageSender("news@example.com");
    // Works on a copy and assigns it back whole, keeping the two seeded accounts and adding an
    // alias to one and a sign-in kind to the other.
    std::vector<AccountConfig> accounts = fixture.model->accounts.get();
    accounts[0].aliases = std::vector<MailAddress>{{"Ann at Work", "ann@work.example"}};
    accounts[1].auth = AccountConfig::AuthKind::google;
    fixture.model->accounts = accounts;
    Keychain(fixture.secrets).save("sk-ant", Keychain::aiKeyService, "anthropic");

    // Each shot carries its own AI settings, even when they are the defaults. Without that, the
    // agents shot would inherit the Anthropic choice from the shot before it.
    struct Shot {
        const char* name;
        SettingsPane pane;
        AIConfig ai;
    };
    const std::vector<Shot> shots = {
        {"sending", SettingsPane::sending, {}},
        {"privacy", SettingsPane::privacy, {}},
        {"ai_off", SettingsPane::ai, {}},
        {"ai_anthropic", SettingsPane::ai, {AIProviderKind::anthropic, "", ""}},
        {"agents", SettingsPane::agents, {}},
        {"terminal", SettingsPane::terminal, {}},
    };
    for (const auto& [look, appearance] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        Appearance::instance().apply(appearance);
        for (const Shot& shot : shots) {
            // Set before the window is built, so the pane is created with this configuration
            // already in place.
            fixture.model->aiConfig = shot.ai;
            SettingsWindow window(fixture.model);
            window.selectPane(shot.pane);
            window.show();
            fixture.settle();
            ASSERT_NE(window.paneView(), nullptr);
            test::saveScreenshot(window, std::string("settings_") + shot.name + "_" + look);
            // Closes and drains queued work while the window still exists, so nothing left from
            // one shot runs during the next.
            window.close();
            fixture.settle();
        }
    }
    // Appearance is one instance shared by the whole process, so the dark look would otherwise
    // carry over into tests that run later.
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex
