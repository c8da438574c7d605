// The look of the app: accent, window background, list density, list and reader text sizes, and a colour
// per account. One instance per process (shared()); windows read it while drawing and track it through
// its registrar.
//
// The six keys are read once, when the instance is made, and never written while loading. Every
// assignment of a property writes its key at once, an unchanged value too; only a change notifies the
// property's observers. A key that cannot be written is logged and the new value kept in memory.
// Main thread only.
#pragma once

#include "app/assigned_property.h"
#include "app/theme/accent_choice.h"
#include "app/theme/list_density.h"
#include "app/theme/text_size.h"
#include "app/theme/window_background_style.h"
#include "platform/observation_registrar.h"

#include <cstdint>
#include <map>
#include <string>

namespace tolvex {

class UserDefaults;

class ThemeSettings {
public:
    // Account address to an index into accountPalette (any integer; readers reduce it).
    using AccountColors = std::map<std::string, std::int64_t>;

    explicit ThemeSettings(UserDefaults& defaults);
    ThemeSettings(const ThemeSettings&) = delete;
    ThemeSettings& operator=(const ThemeSettings&) = delete;

    // Over UserDefaults::standard(); made by its first caller, exactly once.
    static ThemeSettings& shared();
    // The shared instance if something has made it, else null (it is never made here).
    static ThemeSettings* sharedIfMade();

    const UserDefaults& defaults() const { return defaults_; }

    ObservationRegistrar registrar;
    AssignedProperty<AccentChoice> accent{registrar, AccentChoice::violet};
    AssignedProperty<WindowBackgroundStyle> background{registrar, WindowBackgroundStyle::gradient};
    AssignedProperty<ListDensity> density{registrar, ListDensity::comfortable};
    AssignedProperty<TextSize> listTextSize{registrar, TextSize::standard};
    AssignedProperty<TextSize> messageTextSize{registrar, TextSize::standard};
    AssignedProperty<AccountColors> accountColors{registrar};

private:
    void load();
    void installWrites();

    UserDefaults& defaults_;
};

} // namespace tolvex
