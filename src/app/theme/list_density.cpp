/*
 * Converts the list density to and from its stored name, by position in one table.
 */
#include "app/theme/list_density.h"

#include "app/theme/raw_names.h"

namespace tolvex {
namespace {

// Must keep the enumeration's order, or stored names would load as other cases.
constexpr std::array<std::string_view, 2> names = {
    "comfortable",
    "compact",
};

} // namespace

std::string toRaw(ListDensity value) {
    return std::string(names.at(static_cast<std::size_t>(value)));
}

template <> std::optional<ListDensity> fromRaw<ListDensity>(std::string_view raw) {
    return caseNamed(allListDensityCases, names, raw);
}

} // namespace tolvex
