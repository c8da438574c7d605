// The settings window's panes in light and dark, rendered for looking at.
#include "gui/screenshots.h"
#include "gui/settings/settings_window.h"
#include "gui/settings_fixture.h"
#include "gui/theme/appearance.h"

namespace tolvex {
namespace {

// Only the address is set; the other fields keep their defaults.
AccountConfig account(const std::string& email) {
    AccountConfig config;
    config.email = email;
    return config;
}

class SettingsScreenshots : public test::SettingsTest {};

// Three panes in two looks give six images, named like settings-general-light.
TEST_F(SettingsScreenshots, EachPaneLightAndDark) {
    model_->accounts = {account("ann@one.test"), account("bob@two.test")};
    for (const auto& [name, look] :
         {std::pair{"light", AppAppearance::light}, std::pair{"dark", AppAppearance::dark}}) {
        Appearance::instance().apply(look);
        for (const char* pane : {"general", "appearance", "shortcuts"}) {
            // The pane is picked through the stored setting, not by a call on the window, so it
            // has to be written before the window is constructed.
            fixture_.defaults.set("settingsPane", pane);
            SettingsWindow window(model_);
            window.show();
            settle();
            test::saveScreenshot(window, std::string("settings-") + pane + "-" + name);
        }
    }
    // Puts back the light look, which is shared by every test in the process.
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex
