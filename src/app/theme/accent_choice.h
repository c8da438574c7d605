// The accent colour of buttons, selection and unread marks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class AccentChoice { violet, system, blue, pink, red, orange, green, teal, graphite };

// Every case in declaration order, the order in which pickers list them.
inline constexpr std::array<AccentChoice, 9> allAccentChoiceCases = {
    AccentChoice::violet, AccentChoice::system, AccentChoice::blue, AccentChoice::pink,    AccentChoice::red,
    AccentChoice::orange, AccentChoice::green,  AccentChoice::teal, AccentChoice::graphite};

// The raw value is the case name.
std::string toRaw(AccentChoice value);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// An exact, case-sensitive match with a case name; anything else is none.
template <> std::optional<AccentChoice> fromRaw<AccentChoice>(std::string_view raw);

// The picker's label: "Violet (Tolvex Mail)", "System accent colour", else the capitalised name.
std::string title(AccentChoice accent);

} // namespace tolvex
