/*
 * Pins the colours the theme derives from stored settings, from the accent choice and from mail
 * addresses. Account colours come from a stored or fallback index, surfaces from the background
 * style, and avatar colours from a hash of the address. The hash has tests of its own because a
 * changed result would give addresses other colours.
 */
#include "app/theme/djb2_hash.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "platform/user_defaults.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

TEST(Djb2Hash, WrapsInSixtyFourBitsOverUnicodeScalars) {
    EXPECT_EQ(djb2Hash(5381, ""), 5381);
    // 5381 * 33 + 97 = 177670.
    EXPECT_EQ(djb2Hash(5381, "a"), 177670);
    // Python: h = (h * 33 + ord(c)) & (2**64 - 1) over 10,000 U+1F600, read as signed.
    std::string astral;
    for (int i = 0; i < 10'000; ++i) {
        astral += "\U0001F600";
    }
    EXPECT_EQ(djb2Hash(5381, astral), -6143672494870937851LL);
    // One scalar, not its UTF-8 bytes.
    EXPECT_EQ(djb2Hash(0, "\u00e9"), 0xE9);
}

class Palette : public ::testing::Test {
protected:
    // The members are built in this order, and each needs the one before it: the folder holds the
    // file, and the theme reads the defaults.
    test::TempDir folder;
    UserDefaults defaults{folder / "settings.json"};
    ThemeSettings theme{defaults};
};

TEST_F(Palette, AccountColourByStoredIndexElseFallback) {
    theme.accountColors = {{"nine@x", 9}, {"zero@x", 0}, {"minus@x", -1}, {"lowest@x", INT64_MIN}};
    struct Case {
        const char* id;
        std::int64_t fallback;
        std::size_t entry;
    };
    // The index wraps around eight entries and a negative one counts from the end: 9 gives 1, -1
    // and -9 give 7. INT64_MIN is a multiple of 8 and gives 0, although its absolute value does
    // not fit the type. A stored 0 still wins over the fallback 5.
    for (const Case& c :
         {Case{"nine@x", 0, 1}, Case{"none@x", 3, 3}, Case{"zero@x", 5, 0}, Case{"minus@x", 0, 7},
          Case{"lowest@x", 2, 0}, Case{"none@x", 8, 0}, Case{"none@x", -9, 7}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(accountColor(theme, c.id, c.fallback), palette::accountPalette[c.entry]);
    }
}

TEST_F(Palette, SurfacesTurnTranslucentUnderGlass) {
    EXPECT_EQ(surfaceColor(theme), palette::surfaceBase);
    EXPECT_EQ(surfaceColor(theme).light, ThemeColor::rgb(0xFFFFFF));
    // The same theme object gives new colours after the assignment, so the style is read at each
    // call.
    theme.background = WindowBackgroundStyle::glass;
    EXPECT_EQ(surfaceColor(theme).dark, (ThemeColor{0x19, 0x19, 0x19, 0.72}));
    EXPECT_EQ(sidebarSurfaceColor(theme).light, (ThemeColor{0xF6, 0xF6, 0xF8, 0.6}));
    theme.background = WindowBackgroundStyle::solid;
    EXPECT_EQ(sidebarSurfaceColor(theme), palette::sidebarSurfaceBase);
    EXPECT_EQ(cardColor, palette::surfaceBase);
}

TEST(AccentColours, SelectionTintIsOpaqueVioletElseTheAccentAtAFifth) {
    const ColorPair platform = ColorPair::rgb(0x3584E4, 0x78AEED);
    EXPECT_EQ(selectionTint(AccentChoice::violet, platform), ColorPair::rgb(0xE6E0FB, 0x2D2544));
    EXPECT_EQ(color(AccentChoice::system, platform), platform);
    EXPECT_EQ(selectionTint(AccentChoice::system, platform), platform.withOpacity(0.2));
    // Teal brings its own colour and takes only the opacity from the rule; the platform pair
    // counts for the system choice alone.
    EXPECT_EQ(selectionTint(AccentChoice::teal, platform).dark, (ThemeColor{0x3C, 0xC0, 0xCB, 0.2}));
    EXPECT_EQ(color(AccentChoice::violet, platform).light, ThemeColor::rgb(0x6B4EE6));
}

TEST(AvatarColours, FollowTheAddressWhateverItsCase) {
    EXPECT_EQ(avatarColor("Anna.Berg@Example.ORG"), avatarColor("anna.berg@example.org"));
    // Folding only ASCII letters would leave É and é apart and give one address two colours.
    EXPECT_EQ(avatarColor("ÉLODIE@x.fr"), avatarColor("élodie@x.fr"));
    // "a": 177670 % 6 == 4.
    EXPECT_EQ(avatarPaletteIndex("A"), 4U);
    EXPECT_EQ(avatarColor("a"), palette::avatarPalette[4]);
}

} // namespace
} // namespace tolvex
