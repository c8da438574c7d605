// The Appearance pane: the look for every window, the accent, account colours and the text sizes.
#include "app/theme/theme_settings.h"
#include "gui/settings/appearance_pane.h"
#include "gui/settings/segmented_control.h"
#include "gui/settings_fixture.h"
#include "gui/theme/accent_picker.h"
#include "gui/theme/account_color_picker.h"
#include "gui/theme/appearance.h"
#include "gui/theme/card_style.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace tolvex {
namespace {

// Only the address is set, as the pane's pickers and the stored colours are both keyed by it.
AccountConfig account(const std::string& email) {
    AccountConfig config;
    config.email = email;
    return config;
}

class AppearancePaneTest : public test::SettingsTest {
protected:
    // The look and the theme settings are shared by the whole program, so a test's choice would
    // carry over into the next one.
    void TearDown() override {
        Appearance::instance().apply(AppAppearance::light);
        ThemeSettings::shared().accountColors = {};
    }

    // The caller owns the pane, which is therefore gone before TearDown resets the look. It is
    // shown and settled first, so its controls reflect the model and settings.
    std::unique_ptr<AppearancePane> pane() {
        auto made = std::make_unique<AppearancePane>(model_);
        made->resize(560, 700);
        made->show();
        settle();
        return made;
    }

    // The section headers share one object name, so the text tells them apart. A header that
    // exists but is hidden counts as absent.
    static bool hasHeader(QWidget& pane, const QString& text) {
        for (QLabel* label : pane.findChildren<QLabel*>("sectionHeader")) {
            if (label->text() == text && label->isVisibleTo(&pane)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(AppearancePaneTest, DarkTurnsEveryWindowDarkAndMatchSystemFollowsTheDesktopAgain) {
    const auto made = pane();
    // Another window, drawn after the choice.
    CardStyle other([] { return ColorPair::rgb(0xFFFFFF, 0x191919); });
    other.resize(100, 100);
    auto* look = made->findChild<SegmentedControl*>("theme");
    ASSERT_NE(look, nullptr);
    look->segment(2)->click();
    EXPECT_EQ(fixture_.defaults.stringForKey("appearance"), "dark");
    EXPECT_EQ(Appearance::instance().current(), AppAppearance::dark);
    // grab() paints the card now, so it must pick the dark colour of its pair. The pixel is at the
    // centre, away from the border.
    EXPECT_EQ(other.grab().toImage().pixelColor(50, 50), QColor(0x19, 0x19, 0x19));
    look->segment(0)->click();
    EXPECT_EQ(fixture_.defaults.stringForKey("appearance"), "system");
    EXPECT_EQ(Appearance::instance().current(), AppAppearance::system);
    // What `system` gives depends on the desktop the test runs on, so the palette is compared with
    // the platform's own and not with a fixed look.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128,
              Appearance::instance().platformPalette().color(QPalette::Window).lightness() < 128);
}

TEST_F(AppearancePaneTest, AccentAndAccountColoursWriteTheirKeys) {
    model_->accounts = {account("ann@one.test"), account("bob@two.test")};
    ThemeSettings::shared().accountColors = {{"bob@two.test", 9}};
    // Taken after the 9 is stored and before the pane is built, so a pane that corrected the value
    // while loading would be caught.
    const std::optional<nlohmann::json> stored = UserDefaults::standard().value("accountColors");
    const auto made = pane();
    EXPECT_TRUE(hasHeader(*made, "Account colours"));

    made->findChild<AccentPicker*>("accent")->swatch(3)->click();
    EXPECT_TRUE(UserDefaults::standard().value("accentColor").has_value());

    auto* bob = made->findChild<AccountColorPicker*>("accountColor:bob@two.test");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->selected(), 1) << "a stored 9 shows the second colour";
    EXPECT_EQ(UserDefaults::standard().value("accountColors"), stored) << "building rewrote the colours";
    auto* ann = made->findChild<AccountColorPicker*>("accountColor:ann@one.test");
    ASSERT_NE(ann, nullptr);
    // Ann has no stored colour yet and shows the first one.
    EXPECT_EQ(ann->selected(), 0);
    ann->swatch(4)->click();
    settle();
    // Choosing Ann's colour adds her entry and leaves Bob's 9 as it was stored, not as the 1 his
    // picker shows.
    EXPECT_EQ(UserDefaults::standard().value("accountColors"),
              (nlohmann::json{{"ann@one.test", 4}, {"bob@two.test", 9}}));
}

TEST_F(AppearancePaneTest, NoAccountsNoColoursAndTheTwoTextSizesAreApart) {
    const auto made = pane();
    EXPECT_FALSE(hasHeader(*made, "Account colours"));
    EXPECT_TRUE(hasHeader(*made, "Message list"));
    auto* list = made->findChild<QComboBox*>("listTextSize");
    auto* reader = made->findChild<QComboBox*>("messageTextSize");
    EXPECT_EQ(list->itemText(1), "Default");
    list->setCurrentIndex(3);
    // setCurrentIndex doesn't emit `activated`, which Qt sends only for a user's choice, so the
    // test emits it.
    emit list->activated(3);
    EXPECT_EQ(*ThemeSettings::shared().listTextSize, TextSize::larger);
    EXPECT_EQ(*ThemeSettings::shared().messageTextSize, TextSize::standard);
    // The message size keeps its own setting, and its box stays on "Default" at index 1.
    EXPECT_EQ(reader->currentIndex(), 1);

    // The pane is already open, so the section has to appear by following the model.
    model_->accounts = {account("ann@one.test")};
    settle();
    EXPECT_TRUE(hasHeader(*made, "Account colours"));
    // TearDown resets only the look and the account colours, so this shared size is put back here.
    ThemeSettings::shared().listTextSize = TextSize::standard;
}

} // namespace
} // namespace tolvex
