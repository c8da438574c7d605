/*
 * Reads the stored "appearance" text and passes the matching AppAppearance to the overload that
 * applies it; a missing or unknown value counts as `system`.
 */
#include "gui/apply_appearance.h"

#include "app/theme/app_appearance.h"
#include "gui/theme/appearance.h"
#include "platform/user_defaults.h"

namespace tolvex {

void applyAppearance() {
    const std::optional<std::string> stored = UserDefaults::standard().stringForKey("appearance");
    applyAppearance(stored ? fromRaw<AppAppearance>(*stored).value_or(AppAppearance::system)
                           : AppAppearance::system);
}

} // namespace tolvex
