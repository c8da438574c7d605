// Eight swatches of the account palette (16-point discs, 7 apart); the one at `selected` is ringed, none
// when it is outside the palette. A click calls `choose` with the swatch's index, once, even for the
// selected one; the host stores the choice and passes the new index back. Main thread.
#pragma once

#include "gui/theme/colour_swatch_row.h"

#include <array>
#include <cstdint>
#include <functional>

namespace tolvex {

// The names of the account palette's entries, by index.
inline const std::array<const char*, 8> accountColorNames = {"Violet", "Blue", "Orange", "Green",
                                                             "Pink",   "Teal", "Red",    "Graphite"};

class AccountColorPicker final : public ColourSwatchRow {
public:
    AccountColorPicker(std::int64_t selected, std::function<void(int)> choose, QWidget* parent = nullptr);

    void setSelectedIndex(std::int64_t selected);
};

} // namespace tolvex
