// The settings window's panes, the General pane's lists and rows, and account colours, apart from any view.
#include "app/settings/account_colors.h"
#include "app/settings/general_settings.h"
#include "app/settings/settings_pane.h"
#include "app/theme/theme_settings.h"
#include "platform/user_defaults.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Checks the values behind the settings window without building a view: the panes and their stored
// names, the choices and rows of the General pane, and the palette index of an account. Most of it
// is pure functions from input to value; only the colour test writes through ThemeSettings into a
// settings file in a temporary folder. Unknown or out-of-range stored values must still lead to
// something that can be shown.
TEST(SettingsPanes, RawValuesAndUnknownTextReadAsGeneral) {
    ASSERT_EQ(allSettingsPanes.size(), 8u);
    // Takes each pane to its stored text and back, so two panes sharing a text or a text missing
    // from the reader would fail here.
    for (const SettingsPane pane : allSettingsPanes) {
        EXPECT_EQ(settingsPaneFromRaw(std::string(rawValue(pane))), pane);
    }
    EXPECT_EQ(settingsPaneFromRaw(std::nullopt), SettingsPane::general);
    EXPECT_EQ(settingsPaneFromRaw("nonsense"), SettingsPane::general);
    // The stored text is matched exactly, so this capitalised word falls back to general like any
    // unknown text.
    EXPECT_EQ(settingsPaneFromRaw("Appearance"), SettingsPane::general);
    EXPECT_EQ(paneTitle(SettingsPane::shortcuts), "Keys and Search");
    EXPECT_EQ(paneSubtitle(SettingsPane::agents), "What AI agents on this computer may do with your mail");
    EXPECT_EQ(paneSymbol(SettingsPane::ai), "sparkles");
}

TEST(GeneralPaneChoices, ListsAndLabels) {
    const auto undo = GeneralSettings::undoChoices();
    ASSERT_EQ(undo.size(), 4u);
    EXPECT_EQ(undo.front().label, "5 seconds");
    EXPECT_EQ(undo.back().label, "60 seconds");
    EXPECT_EQ(undo.back().value, 60.0);
    const auto days = GeneralSettings::followUpChoices();
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days.back().label, "7 days");
    EXPECT_EQ(days.front().value, 2);

    const auto sounds = GeneralSettings::soundChoices({"bell", "message"});
    // Two fixed choices, a separator and the two given names make five rows, which puts bell at
    // index 3 and message at index 4.
    ASSERT_EQ(sounds.size(), 5u);
    EXPECT_EQ(sounds[0].label, "System Default");
    EXPECT_EQ(sounds[0].value, "default");
    EXPECT_EQ(sounds[1].value, "none");
    EXPECT_TRUE(sounds[2].separator);
    EXPECT_EQ(sounds[4].label, "message");
    // Without any sound names the three fixed rows remain.
    EXPECT_EQ(GeneralSettings::soundChoices({}).size(), 3u);

    // The two fixed choices need no installation before a preview; a named sound does.
    EXPECT_FALSE(GeneralSettings::installsBeforePreview("default"));
    EXPECT_FALSE(GeneralSettings::installsBeforePreview("none"));
    EXPECT_TRUE(GeneralSettings::installsBeforePreview("message"));
}

TEST(GeneralPaneChoices, NotificationRowByPermission) {
    using Row = GeneralSettings::NotificationRow;
    using Action = GeneralSettings::Action;
    // The first field is the status text. It is empty while permission has not been decided,
    // because there is neither an On nor an Off to show.
    const Row allow{std::nullopt, "Allow Notifications", Action::allowNotifications};
    const Row off{"Off", "Open Settings", Action::openSettings};
    const Row on{"On", "Open Settings", Action::openSettings};
    EXPECT_EQ(GeneralSettings::notificationRow(NotificationAuthorization::notDetermined), allow);
    EXPECT_EQ(GeneralSettings::notificationRow(NotificationAuthorization::denied), off);
    for (const auto status : {NotificationAuthorization::authorized, NotificationAuthorization::provisional,
                              NotificationAuthorization::ephemeral}) {
        EXPECT_EQ(GeneralSettings::notificationRow(status), on);
        // Compares only the first 24 characters, which is why the expected text stops in the
        // middle of a word.
        EXPECT_EQ(GeneralSettings::notificationCaption(status).substr(0, 24), "Only for unread mail fro");
    }
    EXPECT_EQ(
        GeneralSettings::notificationCaption(NotificationAuthorization::denied),
        "The system has notifications turned off for Tolvex Mail. Turn them on in the system settings.");
}

// The palette has eight colours, so place 8 wraps to 0 and a stored 9 becomes 1. Negative values
// wrap upwards: -1 and -9 both give 7, whereas the plain C++ remainder would be -1 for both.
TEST(AccountColors, StoredChoiceElseListPlaceReducedIntoThePalette) {
    EXPECT_EQ(accountColorIndex(std::nullopt, 0), 0);
    EXPECT_EQ(accountColorIndex(std::nullopt, 8), 0);
    EXPECT_EQ(accountColorIndex(std::nullopt, 3), 3);
    EXPECT_EQ(accountColorIndex(9, 0), 1);
    EXPECT_EQ(accountColorIndex(-1, 0), 7);
    EXPECT_EQ(accountColorIndex(-9, 0), 7);

    const test::TempDir folder;
    UserDefaults defaults(folder / "settings.json");
    ThemeSettings theme(defaults);
    theme.accountColors = {{"a@b.test", 2}};
    // Choosing a colour for one account must keep the entries of the others; the last check reads
    // the merged map back from the defaults.
    chooseAccountColor(theme, "c@d.test", 5);
    EXPECT_EQ(storedAccountColor(theme, "a@b.test"), 2);
    EXPECT_EQ(storedAccountColor(theme, "c@d.test"), 5);
    EXPECT_EQ(storedAccountColor(theme, "x@y.test"), std::nullopt);
    EXPECT_EQ(defaults.value("accountColors"), (nlohmann::json{{"a@b.test", 2}, {"c@d.test", 5}}));
}

} // namespace
} // namespace tolvex
