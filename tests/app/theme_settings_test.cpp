/*
 * Checks that theme settings survive a trip through a JSON file, and that the enumerations keep
 * their raw names, titles and scales. A test puts text into the file, builds UserDefaults and then
 * ThemeSettings on it, and compares the fields or the file afterwards. Values are loaded while
 * these objects are built, so the text must be stored first. An assignment goes the other way and
 * is in the file by the next statement.
 */
#include "app/theme/app_appearance.h"
#include "app/theme/theme_settings.h"
#include "platform/user_defaults.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Works on one settings file in a temporary folder; the file does not exist until a test stores
// text or assigns a setting.
class ThemeSettingsFile : public ::testing::Test {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // anything reads the file. Opening it also discards the old text, which lets a loop store one
    // case after another.
    void store(const std::string& text) { std::ofstream(file()) << text; }
    std::filesystem::path file() const { return folder / "settings.json"; }
    std::string contents() const {
        std::ifstream in(file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Comparing parsed JSON ignores key order and spacing. A missing or broken file makes the
    // parser throw, which fails the test.
    nlohmann::json stored() const { return nlohmann::json::parse(contents()); }

    test::TempDir folder;
};

TEST_F(ThemeSettingsFile, LoadsKnownNamesExactlyAndWritesNothingWhileLoading) {
    // "Glass" and "Compact" differ from the known names only in case, yet they fall back to the
    // defaults. In the map the text "2" is no integer, and that costs the good entry of a@x too.
    const std::string text = R"({"windowBackground":"Glass","listDensity":"Compact",)"
                             R"("accountColors":{"a@x":1,"b@x":"2"}})";
    store(text);
    UserDefaults defaults(file());
    const ThemeSettings theme(defaults);
    EXPECT_EQ(*theme.accent, AccentChoice::violet);
    EXPECT_EQ(*theme.background, WindowBackgroundStyle::gradient);
    EXPECT_EQ(*theme.density, ListDensity::comfortable);
    EXPECT_EQ(*theme.listTextSize, TextSize::standard);
    EXPECT_EQ(*theme.messageTextSize, TextSize::standard);
    EXPECT_TRUE(theme.accountColors->empty());
    // The rejected values remain in the file as they were, because loading does not write the
    // defaults back.
    EXPECT_EQ(contents(), text);
}

TEST_F(ThemeSettingsFile, LoadsEachStoredValue) {
    store(
        R"({"accentColor":"teal","windowBackground":"glass","listDensity":"compact","listTextSize":"larger",)"
        R"("messageTextSize":"small","accountColors":{"a@x":-1,"b@x":9223372036854775807}})");
    UserDefaults defaults(file());
    const ThemeSettings theme(defaults);
    EXPECT_EQ(*theme.accent, AccentChoice::teal);
    EXPECT_EQ(*theme.background, WindowBackgroundStyle::glass);
    EXPECT_EQ(*theme.density, ListDensity::compact);
    EXPECT_EQ(*theme.listTextSize, TextSize::larger);
    EXPECT_EQ(*theme.messageTextSize, TextSize::small);
    // 9223372036854775807 is the largest value the type holds and must arrive unchanged, just as
    // the negative index must.
    const ThemeSettings::AccountColors expected = {{"a@x", -1}, {"b@x", INT64_MAX}};
    EXPECT_EQ(*theme.accountColors, expected);
}

TEST_F(ThemeSettingsFile, AnAccountColourMapWithOneUnfitValueStartsEmpty) {
    // The first number is one above INT64_MAX, 1.5 has a fraction and null is no number; the last
    // two are not maps at all. In the first three, a@x is valid by itself but is dropped with the
    // rest.
    for (const char* map : {R"({"a@x":1,"b@x":9223372036854775808})", R"({"a@x":1,"b@x":1.5})",
                            R"({"a@x":1,"b@x":null})", R"([1,2])", R"("a@x")"}) {
        SCOPED_TRACE(map);
        store(std::string(R"({"accentColor":"Blue","accountColors":)") + map + "}");
        UserDefaults defaults(file());
        ThemeSettings theme(defaults);
        EXPECT_TRUE(theme.accountColors->empty());
        EXPECT_EQ(*theme.accent, AccentChoice::violet);
        // A rejected map does not block later writes: the assignment replaces it in the file as a
        // whole.
        theme.accountColors = {{"c@x", 4}};
        EXPECT_EQ(stored()["accountColors"], nlohmann::json::parse(R"({"c@x":4})"));
    }
}

TEST_F(ThemeSettingsFile, EveryAssignmentWritesItsKeyAndOnlyAChangeNotifies) {
    UserDefaults defaults(file());
    ThemeSettings theme(defaults);
    EXPECT_FALSE(std::filesystem::exists(file()));
    std::vector<std::string> told;
    auto accentWatch = theme.accent.observe([&](ObservationRegistrar::Phase phase) {
        // An observer is called for more than one phase; counting didSet alone gives one entry for
        // each change.
        if (phase == ObservationRegistrar::Phase::didSet) {
            told.push_back("accent");
        }
    });
    auto messageWatch = theme.messageTextSize.observe([&](ObservationRegistrar::Phase phase) {
        if (phase == ObservationRegistrar::Phase::didSet) {
            told.push_back("messageTextSize");
        }
    });

    // Violet is already the current value, so nobody is told, but the key still goes into the
    // file. This turns a default into a stored choice.
    theme.accent = AccentChoice::violet;
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"accentColor":"violet"})"));
    EXPECT_TRUE(told.empty());

    theme.accent = AccentChoice::graphite;
    theme.background = WindowBackgroundStyle::solid;
    theme.density = ListDensity::compact;
    theme.listTextSize = TextSize::large;
    theme.accountColors = {{"a@x", 2}};
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"accentColor":"graphite","windowBackground":"solid",)"
                                              R"("listDensity":"compact","listTextSize":"large",)"
                                              R"("accountColors":{"a@x":2}})"));
    // This setting is watched but not assigned, so it is missing from both the file and the list
    // of notices.
    EXPECT_EQ(*theme.messageTextSize, TextSize::standard);
    EXPECT_EQ(told, std::vector<std::string>{"accent"});

    // A second UserDefaults object reads the file afresh, so these values come from disk and not
    // from the first object's memory.
    UserDefaults reread(file());
    const ThemeSettings again(reread);
    EXPECT_EQ(*again.accent, AccentChoice::graphite);
    EXPECT_EQ(*again.listTextSize, TextSize::large);
}

TEST(ThemeEnumerations, NamesTitlesAndScales) {
    EXPECT_EQ(fromRaw<AccentChoice>("graphite"), AccentChoice::graphite);
    // An unknown name gives no value instead of a default; choosing the default is left to the
    // code that loads the setting.
    EXPECT_EQ(fromRaw<AccentChoice>("Graphite"), std::nullopt);
    EXPECT_EQ(fromRaw<AppAppearance>("dark"), AppAppearance::dark);
    EXPECT_EQ(toRaw(WindowBackgroundStyle::glass), "glass");
    std::vector<std::string> accentTitles;
    // Comparing whole lists pins the order of the cases as well as their titles.
    for (const AccentChoice accent : allAccentChoiceCases) {
        accentTitles.push_back(title(accent));
    }
    const std::vector<std::string> expectedAccents = {"Violet (Tolvex Mail)",
                                                      "System accent colour",
                                                      "Blue",
                                                      "Pink",
                                                      "Red",
                                                      "Orange",
                                                      "Green",
                                                      "Teal",
                                                      "Graphite"};
    EXPECT_EQ(accentTitles, expectedAccents);
    std::vector<std::string> sizeTitles;
    for (const TextSize size : allTextSizeCases) {
        sizeTitles.push_back(title(size));
    }
    EXPECT_EQ(sizeTitles, (std::vector<std::string>{"Small", "Default", "Large", "Larger"}));
    // The factors are 1.15, 0.9 and 1.3, so 14 * 1.15 = 16.1. Such products are not exact in
    // binary, hence the comparison that allows for rounding.
    EXPECT_DOUBLE_EQ(14 * scale(TextSize::large), 16.1);
    EXPECT_DOUBLE_EQ(14 * scale(TextSize::small), 12.6);
    EXPECT_DOUBLE_EQ(14 * scale(TextSize::larger), 18.2);
}

} // namespace
} // namespace tolvex
