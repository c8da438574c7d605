// The light or dark look of the whole application.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class AppAppearance { system, light, dark };

// Every case in declaration order, the order in which pickers list them.
inline constexpr std::array<AppAppearance, 3> allAppAppearanceCases = {
    AppAppearance::system, AppAppearance::light, AppAppearance::dark};

// The raw value is the case name.
std::string toRaw(AppAppearance value);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// An exact, case-sensitive match with a case name; anything else is none.
template <> std::optional<AppAppearance> fromRaw<AppAppearance>(std::string_view raw);

} // namespace tolvex
