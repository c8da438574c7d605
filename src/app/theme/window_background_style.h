// What is drawn behind a window's content; glass also makes the surfaces translucent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class WindowBackgroundStyle { gradient, solid, glass };

// Every case in declaration order, the order in which pickers list them.
inline constexpr std::array<WindowBackgroundStyle, 3> allWindowBackgroundStyleCases = {
    WindowBackgroundStyle::gradient, WindowBackgroundStyle::solid, WindowBackgroundStyle::glass};

// The raw value is the case name.
std::string toRaw(WindowBackgroundStyle value);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// An exact, case-sensitive match with a case name; anything else is none.
template <> std::optional<WindowBackgroundStyle> fromRaw<WindowBackgroundStyle>(std::string_view raw);

} // namespace tolvex
