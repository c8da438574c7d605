// The row layout of the message list.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class ListDensity { comfortable, compact };

// Every case in declaration order, the order in which pickers list them.
inline constexpr std::array<ListDensity, 2> allListDensityCases = {ListDensity::comfortable,
                                                                   ListDensity::compact};

// The raw value is the case name.
std::string toRaw(ListDensity value);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// An exact, case-sensitive match with a case name; anything else is none.
template <> std::optional<ListDensity> fromRaw<ListDensity>(std::string_view raw);

} // namespace tolvex
