#include "tui/byte_count_text.h"

#include <cmath>
#include <cstdio>

namespace tolvex {
namespace {

std::string withDecimals(double value, int decimals, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

} // namespace

std::string ByteCountText::file(std::int64_t bytes) {
    if (bytes < 0) {
        bytes = 0;
    }
    if (bytes < 1000) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    const double size = double(bytes);
    // Rounding may carry a value into the next unit ("999.6 KB" reads as "1 MB").
    if (std::round(size / 1e3) < 1000) {
        return withDecimals(size / 1e3, 0, "KB");
    }
    if (std::round(size / 1e5) < 10000) {
        return withDecimals(size / 1e6, 1, "MB");
    }
    return withDecimals(size / 1e9, 2, "GB");
}

} // namespace tolvex
