// The accent and account colour pickers: what a click reports and which swatch is marked.
#include "app/theme/theme_settings.h"
#include "gui/qt_application.h"
#include "gui/theme/accent_picker.h"
#include "gui/theme/account_color_picker.h"
#include "gui/theme_environment.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace tolvex {
namespace {

// Builds each picker around callbacks, clicks its swatches and reads back what was reported and
// what is marked. The account picker only reports a click, and its mark moves when the caller sets
// the index. The accent picker reads and writes through two functions, so its mark follows the
// stored theme setting.
TEST(ColourPickers, AnAccountSwatchReportsItsIndexOnceAndAStrayIndexMarksNone) {
    std::vector<int> chosen;
    AccountColorPicker picker(9, [&](int index) { chosen.push_back(index); });
    // The starting index 9 lies outside the eight swatches, so it leaves none marked and does not
    // fail.
    ASSERT_EQ(picker.count(), 8);
    EXPECT_EQ(picker.selected(), std::nullopt);
    picker.swatch(3)->click();
    EXPECT_EQ(chosen, std::vector<int>{3});
    EXPECT_EQ(picker.selected(), std::nullopt);

    picker.setSelectedIndex(2);
    EXPECT_EQ(picker.selected(), 2);
    // Clicking the swatch that is already marked still reports its index.
    picker.swatch(2)->click();
    EXPECT_EQ(chosen, (std::vector<int>{3, 2}));
    picker.setSelectedIndex(-1);
    EXPECT_EQ(picker.selected(), std::nullopt);
    EXPECT_EQ(picker.swatch(7)->accessibleName(), QStringLiteral("Graphite"));
}

TEST(ColourPickers, TheAccentPickerWritesThroughItsBindingAndMarksTheCurrentAccent) {
    test::useTemporaryThemeSettings();
    ThemeSettings& theme = ThemeSettings::shared();
    theme.accent = AccentChoice::violet;
    AccentPicker picker([&] { return *theme.accent; }, [&](AccentChoice accent) { theme.accent = accent; });
    ASSERT_EQ(picker.count(), 9);
    EXPECT_EQ(picker.selected(), 0);
    EXPECT_EQ(picker.swatch(1)->accessibleName(), QStringLiteral("System accent colour"));
    EXPECT_EQ(picker.swatch(7)->toolTip(), QStringLiteral("Teal"));

    picker.swatch(7)->click();
    EXPECT_EQ(*theme.accent, AccentChoice::teal);
    // The setting changes during the click, but the mark is checked only after Qt's queued events
    // have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.selected(), 7);
}

} // namespace
} // namespace tolvex
