// Nine swatches, one per accent in declaration order (18-point discs, 8 apart; the system accent as a
// rainbow); a click writes that accent through the binding. It keeps no state: it shows what `get`
// returns, re-read whenever the accent of ThemeSettings::shared() changes. Main thread.
#pragma once

#include "app/theme/accent_choice.h"
#include "gui/theme/colour_swatch_row.h"

#include <functional>

namespace tolvex {

class AccentPicker final : public ColourSwatchRow {
public:
    AccentPicker(std::function<AccentChoice()> get, std::function<void(AccentChoice)> set,
                 QWidget* parent = nullptr);

    void refresh();

private:
    std::function<AccentChoice()> get_;
};

} // namespace tolvex
