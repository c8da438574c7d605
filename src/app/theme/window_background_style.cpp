/*
 * Converts background styles to and from raw names through one shared table.
 */
#include "app/theme/window_background_style.h"

#include "app/theme/raw_names.h"

namespace tolvex {
namespace {

// Must keep the enum's declaration order, since toRaw indexes by value.
constexpr std::array<std::string_view, 3> names = {
    "gradient",
    "solid",
    "glass",
};

} // namespace

std::string toRaw(WindowBackgroundStyle value) {
    // A value past glass (2) throws std::out_of_range.
    return std::string(names.at(static_cast<std::size_t>(value)));
}

template <> std::optional<WindowBackgroundStyle> fromRaw<WindowBackgroundStyle>(std::string_view raw) {
    return caseNamed(allWindowBackgroundStyleCases, names, raw);
}

} // namespace tolvex
