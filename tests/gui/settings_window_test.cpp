// The settings window on the offscreen platform: the stored pane, the pane list, closing, and the
// Keys and Search pane's switch.
#include "gui/settings/settings_sidebar_row.h"
#include "gui/settings/settings_window.h"
#include "gui/settings_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme/theme_colors.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

namespace tolvex {
namespace {

// Helpers for finding parts of the window by pane or object name. Tests that depend on a stored
// setting must write it before calling window(), which builds, shows and settles a new window on
// the shared model.
class SettingsWindowTest : public test::SettingsTest {
protected:
    std::unique_ptr<SettingsWindow> window() {
        auto made = std::make_unique<SettingsWindow>(model_);
        made->show();
        settle();
        return made;
    }

    // Null if no row stands for the pane. The callers use the result directly, so they ask only
    // for panes that the list contains.
    static SettingsSidebarRow* row(SettingsWindow& window, SettingsPane pane) {
        for (SettingsSidebarRow* row : window.rows()) {
            if (row->pane() == pane) {
                return row;
            }
        }
        return nullptr;
    }

    static QString title(SettingsWindow& window) { return window.findChild<QLabel*>("paneTitle")->text(); }
};

// Checks the look of every row, not just the selected one, so a second row left marked would fail.
// Expected colours are computed from the row itself and so follow whichever look is active.
TEST_F(SettingsWindowTest, NothingStoredOpensGeneralWithOnlyItsRowMarked) {
    const auto made = window();
    EXPECT_EQ(made->size(), QSize(780, 560));
    EXPECT_TRUE(made->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(made->pane(), SettingsPane::general);
    EXPECT_EQ(title(*made), "General");
    EXPECT_EQ(made->findChild<QLabel*>("paneSubtitle")->text(),
              "Notifications, undo time, follow-ups, default mail app");
    // The exact number of panes; adding or removing one means changing it here.
    ASSERT_EQ(made->rows().size(), 8u);
    for (SettingsSidebarRow* each : made->rows()) {
        const bool general = each->pane() == SettingsPane::general;
        SCOPED_TRACE(each->text().toStdString());
        EXPECT_EQ(each->selected(), general);
        EXPECT_EQ(each->fill(), general ? accentTint(each) : QColor(Qt::transparent));
        EXPECT_EQ(each->symbolColor(), general ? accentColor(each) : primaryText(each, 0.55));
        EXPECT_EQ(each->titleFont().weight(), general ? QFont::DemiBold : QFont::Medium);
    }
    EXPECT_EQ(made->paneView()->objectName(), "generalPane");
}

TEST_F(SettingsWindowTest, AChosenPaneIsStoredAndShownWhenTheWindowOpensAgain) {
    {
        // The first window is destroyed at the end of this scope, so the second one can learn of
        // the choice only through the stored setting.
        const auto made = window();
        QTest::mouseClick(row(*made, SettingsPane::appearance), Qt::LeftButton);
        settle();
        EXPECT_EQ(title(*made), "Appearance");
        EXPECT_EQ(made->paneView()->objectName(), "appearancePane");
    }
    EXPECT_EQ(fixture_.defaults.stringForKey("settingsPane"), "appearance");
    const auto again = window();
    EXPECT_EQ(again->pane(), SettingsPane::appearance);
    EXPECT_TRUE(row(*again, SettingsPane::appearance)->selected());

    // A stored name that matches no pane falls back to General, the same as having nothing stored.
    fixture_.defaults.set("settingsPane", "nonsense");
    EXPECT_EQ(window()->pane(), SettingsPane::general);
}

// Three ways to close: Escape, the platform's standard close shortcut and the window's own button.
// Each gets a new window, since the previous one is already hidden.
TEST_F(SettingsWindowTest, EscapeAndCtrlWClose) {
    for (const auto& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        const auto made = window();
        // Qt delivers shortcuts according to the active window, so the window is activated before
        // the keys are sent.
        made->activateWindow();
        QTest::keySequence(made.get(), keys);
        settle();
        EXPECT_FALSE(made->isVisible()) << keys.toString().toStdString();
    }
    const auto made = window();
    made->findChild<QAbstractButton*>("close")->click();
    settle();
    EXPECT_FALSE(made->isVisible());
}

// One window stays open through the switch from light to dark, so its labels must be recoloured in
// place. Lightness runs from 0 to 255, and 128 splits dark text, wanted on a light look, from
// light text on a dark one.
TEST_F(SettingsWindowTest, TheMutedTextsTakeTheColoursOfANewLook) {
    Appearance::instance().apply(AppAppearance::light);
    const auto made = window();
    // The pane's subtitle, and every caption of the General pane.
    const auto lightnesses = [&] {
        std::vector<int> values;
        values.push_back(
            made->findChild<QLabel*>("paneSubtitle")->palette().color(QPalette::WindowText).lightness());
        for (const QLabel* const label : made->findChildren<QLabel*>()) {
            if (label->wordWrap()) {
                values.push_back(label->palette().color(QPalette::WindowText).lightness());
            }
        }
        return values;
    };
    // The subtitle always adds one value, so a second proves that the search for wrapped labels
    // found something to check.
    ASSERT_GT(lightnesses().size(), 1u);
    for (const int value : lightnesses()) {
        EXPECT_LT(value, 128);
    }
    Appearance::instance().apply(AppAppearance::dark);
    settle();
    for (const int value : lightnesses()) {
        EXPECT_GT(value, 128);
    }
    Appearance::instance().apply(AppAppearance::light);
    settle();
}

// Tells a default apart from a stored choice: the box reads as checked while the setting is still
// absent, and only the click writes a value.
TEST_F(SettingsWindowTest, KeysPaneSwitchReadsOnUntilTurnedOff) {
    fixture_.defaults.set("settingsPane", "shortcuts");
    {
        const auto made = window();
        EXPECT_EQ(title(*made), "Keys and Search");
        auto* single = made->findChild<QCheckBox*>("singleKeyShortcuts");
        ASSERT_NE(single, nullptr);
        EXPECT_TRUE(single->isChecked());
        EXPECT_EQ(fixture_.defaults.value("singleKeyShortcuts"), std::nullopt) << "building wrote the switch";
        single->click();
    }
    // An explicit false, which is different from the missing value seen before the click. The next
    // window has to read it back as unchecked.
    EXPECT_EQ(fixture_.defaults.value("singleKeyShortcuts"), nlohmann::json(false));
    const auto again = window();
    EXPECT_FALSE(again->findChild<QCheckBox*>("singleKeyShortcuts")->isChecked());
}

} // namespace
} // namespace tolvex
