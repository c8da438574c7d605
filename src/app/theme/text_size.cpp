/*
 * Converts text sizes to and from stored names, and gives each its label and scale factor.
 */
#include "app/theme/text_size.h"

#include "app/theme/raw_names.h"

namespace tolvex {
namespace {

// Must keep the enumeration's order, as the lookups go by position.
constexpr std::array<std::string_view, 4> names = {
    "small",
    "standard",
    "large",
    "larger",
};

} // namespace

std::string toRaw(TextSize value) {
    return std::string(names.at(static_cast<std::size_t>(value)));
}

template <> std::optional<TextSize> fromRaw<TextSize>(std::string_view raw) {
    return caseNamed(allTextSizeCases, names, raw);
}

std::string title(TextSize size) {
    // Only the label differs; the stored name remains "standard".
    if (size == TextSize::standard) {
        return "Default";
    }
    std::string text = toRaw(size);
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

double scale(TextSize size) {
    switch (size) {
    case TextSize::small:
        return 0.9;
    case TextSize::standard:
        return 1.0;
    case TextSize::large:
        return 1.15;
    case TextSize::larger:
        return 1.3;
    }
    // Reached only by a value outside the enumeration, which leaves sizes unchanged.
    return 1.0;
}

} // namespace tolvex
