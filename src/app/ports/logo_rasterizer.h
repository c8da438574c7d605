// The port that turns a logo image (PNG, JPEG, SVG, ...) into a 128 by 128 PNG, stretched to the square.
// Decoding images needs the desktop toolkit, which the model does not link: the window app supplies
// one. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvex {

class LogoRasterizer {
public:
    virtual ~LogoRasterizer() = default;

    // Absent when the data is no image, or an image without width or height.
    virtual std::optional<std::vector<std::uint8_t>>
    rasterize(const std::vector<std::uint8_t>& image) const = 0;
};

} // namespace tolvex
