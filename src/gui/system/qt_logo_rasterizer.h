#pragma once

#include "app/ports/logo_rasterizer.h"

namespace tolvex {

// Logos in any format Qt reads (PNG, JPEG, GIF, SVG, ...) as a 128 by 128 PNG, stretched to the
// square. Any thread.
class QtLogoRasterizer final : public LogoRasterizer {
public:
    std::optional<std::vector<std::uint8_t>> rasterize(const std::vector<std::uint8_t>& image) const override;
};

} // namespace tolvex
