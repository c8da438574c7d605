// The text size of the message list and of the reader.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class TextSize { small, standard, large, larger };

// Every case in declaration order, the order in which pickers list them.
inline constexpr std::array<TextSize, 4> allTextSizeCases = {TextSize::small, TextSize::standard,
                                                             TextSize::large, TextSize::larger};

// The raw value is the case name.
std::string toRaw(TextSize value);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// An exact, case-sensitive match with a case name; anything else is none.
template <> std::optional<TextSize> fromRaw<TextSize>(std::string_view raw);

// "Small", "Default", "Large", "Larger".
std::string title(TextSize size);
// The factor applied to the sizes it governs (not rounded): 0.9, 1.0, 1.15, 1.3.
double scale(TextSize size);

} // namespace tolvex
