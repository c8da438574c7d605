/*
 * Fills a swatch row from the list of accents and ties it to a getter and a setter. A swatch's
 * index is its accent's position in allAccentChoiceCases, for clicks and for the selection alike,
 * so both must use the same order.
 */
#include "gui/theme/accent_picker.h"

#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"

namespace tolvex {
namespace {

std::vector<ColourSwatchRow::Swatch> accentSwatches() {
    std::vector<ColourSwatchRow::Swatch> swatches;
    for (const AccentChoice accent : allAccentChoiceCases) {
        swatches.push_back(
            {QString::fromStdString(title(accent)), [accent](const QWidget* widget) -> std::optional<QColor> {
                 // The system accent has no fixed colour to give the row.
                 if (accent == AccentChoice::system) {
                     return std::nullopt;
                 }
                 return accentColor(accent, widget);
             }});
    }
    return swatches;
}

} // namespace

AccentPicker::AccentPicker(std::function<AccentChoice()> get, std::function<void(AccentChoice)> set,
                           QWidget* parent)
    : ColourSwatchRow(
          accentSwatches(), 18, 8,
          [set](int index) { set(allAccentChoiceCases.at(static_cast<std::size_t>(index))); }, parent),
      get_(std::move(get)) {
    ModelWatch::watch(this, [this] { refresh(); });
}

void AccentPicker::refresh() {
    const AccentChoice current = get_();
    for (std::size_t i = 0; i < allAccentChoiceCases.size(); ++i) {
        if (allAccentChoiceCases[i] == current) {
            // A current accent missing from the list would leave the earlier selection in place.
            setSelected(static_cast<int>(i));
        }
    }
}

} // namespace tolvex
