// The characters that change the direction text is shown in (U+202E among them, which would show
// "gpj.exe" as "exe.jpg"). A terminal would apply them to whatever follows, so the front ends drawing
// text on one show them as U+FFFD. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvex {

constexpr bool isDirectionControl(char32_t character) {
    return character == 0x061C || character == 0x200E || character == 0x200F ||
           (character >= 0x202A && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069);
}

// The length in bytes of the direction control `utf8` starts with; 0 when it starts with none.
constexpr std::size_t directionControlLength(std::string_view utf8) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(utf8[at]); };
    if (utf8.size() >= 2 && byte(0) == 0xd8 && byte(1) == 0x9c)
        return 2;
    if (utf8.size() < 3 || byte(0) != 0xe2 || (byte(1) & 0xc0) != 0x80 || (byte(2) & 0xc0) != 0x80)
        return 0;
    const char32_t scalar = char32_t(byte(0) & 0x0f) << 12 | char32_t(byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
    return isDirectionControl(scalar) ? 3 : 0;
}

} // namespace tolvex
