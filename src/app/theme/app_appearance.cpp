/*
 * Converts the appearance to and from its stored name, by position in one table.
 */
#include "app/theme/app_appearance.h"

#include "app/theme/raw_names.h"

namespace tolvex {
namespace {

// Must keep the enumeration's order, or stored names would load as other cases.
constexpr std::array<std::string_view, 3> names = {
    "system",
    "light",
    "dark",
};

} // namespace

std::string toRaw(AppAppearance value) {
    return std::string(names.at(static_cast<std::size_t>(value)));
}

template <> std::optional<AppAppearance> fromRaw<AppAppearance>(std::string_view raw) {
    return caseNamed(allAppAppearanceCases, names, raw);
}

} // namespace tolvex
