// The lookup behind the theme enumerations' fromRaw: the case whose name equals the text exactly.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvex {

template <typename Enum, std::size_t count>
std::optional<Enum> caseNamed(const std::array<Enum, count>& cases,
                              const std::array<std::string_view, count>& names, std::string_view raw) {
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i] == raw) {
            return cases[i];
        }
    }
    return std::nullopt;
}

} // namespace tolvex
