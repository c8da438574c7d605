/*
 * Holds the theme settings in step with the user defaults. Construction loads the stored values,
 * then installs hooks that write a setting back when it is assigned. Missing or unreadable values
 * fall back to defaults, and a failed save is logged without disturbing the caller. Each key
 * appears once in load() and once in installWrites(), and the two must match.
 */
#include "app/theme/theme_settings.h"

#include "platform/log.h"
#include "platform/user_defaults.h"

#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>

#include <atomic>
#include <limits>
#include <optional>

namespace tolvex {
namespace {

template <typename Enum>
std::optional<Enum> storedCase(const UserDefaults& defaults, const std::string& key) {
    // A missing key and a name that matches no case both give none, so load() treats them alike
    // and uses its default.
    const std::optional<std::string> text = defaults.stringForKey(key);
    return text ? fromRaw<Enum>(*text) : std::nullopt;
}

// A JSON integer that fits a signed 64-bit value; fractions, text and larger numbers are not.
std::optional<std::int64_t> storedInteger(const nlohmann::json& value) {
    // Tested first because is_number_integer is also true for unsigned numbers:
    // 9223372036854775808, one above the signed limit, would otherwise be read as a negative
    // value.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// All entries, or none when the value is no object or any entry is not an integer.
ThemeSettings::AccountColors storedAccountColors(const UserDefaults& defaults) {
    const std::optional<nlohmann::json> stored = defaults.value("accountColors");
    if (!stored || !stored->is_object()) {
        return {};
    }
    ThemeSettings::AccountColors colors;
    // One bad entry drops the whole map: {"a": 1, "b": 1.5} gives no colours at all, not just the
    // one for "a".
    for (const auto& [id, value] : stored->items()) {
        const std::optional<std::int64_t> index = storedInteger(value);
        if (!index) {
            return {};
        }
        colors.emplace(id, *index);
    }
    return colors;
}

// Exceptions stop here, so assigning a setting does not fail because it could not be saved.
void write(UserDefaults& defaults, const std::string& key, nlohmann::json value) {
    try {
        defaults.set(key, std::move(value));
    } catch (const std::exception& error) {
        Log::warning(fmt::format("Could not save the setting \"{}\": {}", key, error.what()));
    }
}

} // namespace

// Loading comes before the hooks are installed; the other way round, load() would write the
// defaults it fills in back to the store.
ThemeSettings::ThemeSettings(UserDefaults& defaults) : defaults_(defaults) {
    load();
    installWrites();
}

namespace {

std::atomic<ThemeSettings*> sharedInstance{nullptr};

} // namespace

ThemeSettings& ThemeSettings::shared() {
    // The initialiser runs once, even when several threads arrive together. The object is never
    // deleted, so it can still be used while the program shuts down.
    static ThemeSettings* const instance = [] {
        auto* const made = new ThemeSettings(UserDefaults::standard());
        sharedInstance.store(made);
        return made;
    }();
    return *instance;
}

// Null until shared() has made the instance; asking here does not make one.
ThemeSettings* ThemeSettings::sharedIfMade() {
    return sharedInstance.load();
}

void ThemeSettings::load() {
    accent = storedCase<AccentChoice>(defaults_, "accentColor").value_or(AccentChoice::violet);
    background = storedCase<WindowBackgroundStyle>(defaults_, "windowBackground")
                     .value_or(WindowBackgroundStyle::gradient);
    density = storedCase<ListDensity>(defaults_, "listDensity").value_or(ListDensity::comfortable);
    listTextSize = storedCase<TextSize>(defaults_, "listTextSize").value_or(TextSize::standard);
    messageTextSize = storedCase<TextSize>(defaults_, "messageTextSize").value_or(TextSize::standard);
    accountColors = storedAccountColors(defaults_);
}

// The hooks capture `this`, so the object must stay at its address as long as they can run.
void ThemeSettings::installWrites() {
    accent.onAssign([this](AccentChoice, AccentChoice now) { write(defaults_, "accentColor", toRaw(now)); });
    background.onAssign([this](WindowBackgroundStyle, WindowBackgroundStyle now) {
        write(defaults_, "windowBackground", toRaw(now));
    });
    density.onAssign([this](ListDensity, ListDensity now) { write(defaults_, "listDensity", toRaw(now)); });
    listTextSize.onAssign([this](TextSize, TextSize now) { write(defaults_, "listTextSize", toRaw(now)); });
    messageTextSize.onAssign(
        [this](TextSize, TextSize now) { write(defaults_, "messageTextSize", toRaw(now)); });
    accountColors.onAssign([this](const AccountColors&, const AccountColors& now) {
        // Starts as an empty object because a default JSON value is null, which
        // storedAccountColors would not accept as a map. The whole map is written each time, so a
        // removed account also leaves the store.
        nlohmann::json map = nlohmann::json::object();
        for (const auto& [id, index] : now) {
            map[id] = index;
        }
        write(defaults_, "accountColors", std::move(map));
    });
}

} // namespace tolvex
