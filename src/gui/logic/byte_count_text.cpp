/*
 * Scales a byte count by thousands and picks the unit by the rounded value, the same one that is
 * printed. Negative counts read as 0.
 */
#include "gui/logic/byte_count_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace tolvex {

std::string byteCountText(std::int64_t bytes) {
    if (bytes < 0) {
        bytes = 0;
    }
    if (bytes < 1000) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    constexpr std::array<const char*, 5> units = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // For 999,600 bytes, 999.6 KB rounds to 1000, so the loop moves on to 0.9996 MB, shown as "1
    // MB"; 999,400 stays "999 KB". The last unit has no next one and may pass 1000.
    const auto rounded = [](double amount, std::size_t index) {
        return index == 0 ? std::round(amount) : std::round(amount * 10) / 10;
    };
    // A value that rounds up to 1000 of one unit is 1 of the next.
    while (unit + 1 < units.size() && rounded(value, unit) >= 1000) {
        value /= 1000;
        ++unit;
    }
    const double shown = rounded(value, unit);
    char text[32];
    if (unit == 0 || shown == std::floor(shown)) {
        std::snprintf(text, sizeof text, "%.0f %s", shown, units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", shown, units[unit]);
    }
    return text;
}

} // namespace tolvex
