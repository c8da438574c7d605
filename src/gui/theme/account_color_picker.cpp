/*
 * Builds a swatch row from the account palette, where a swatch's index is the colour's index and
 * goes to the choose callback.
 */
#include "gui/theme/account_color_picker.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

namespace tolvex {
namespace {

std::vector<ColourSwatchRow::Swatch> accountSwatches() {
    std::vector<ColourSwatchRow::Swatch> swatches;
    for (std::size_t i = 0; i < palette::accountPalette.size(); ++i) {
        // Names are looked up by palette index, so accountColorNames needs an entry for each
        // colour.
        swatches.push_back(
            {QString::fromLatin1(accountColorNames[i]), [i](const QWidget* widget) -> std::optional<QColor> {
                 return resolved(palette::accountPalette[i], widget);
             }});
    }
    return swatches;
}

} // namespace

AccountColorPicker::AccountColorPicker(std::int64_t selected, std::function<void(int)> choose,
                                       QWidget* parent)
    : ColourSwatchRow(accountSwatches(), 16, 7, std::move(choose), parent) {
    setSelectedIndex(selected);
}

void AccountColorPicker::setSelectedIndex(std::int64_t selected) {
    // With 8 swatches, 7 is selected while 8 and -1 clear the selection. The range is checked
    // before narrowing, or 4294967296 would turn into 0.
    setSelected(selected >= 0 && selected < count() ? std::optional<int>(static_cast<int>(selected))
                                                    : std::nullopt);
}

} // namespace tolvex
