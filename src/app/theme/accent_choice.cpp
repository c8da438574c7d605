/*
 * Turns accent choices into stored names and picker labels, and stored names back into choices.
 */
#include "app/theme/accent_choice.h"

#include "app/theme/raw_names.h"

namespace tolvex {
namespace {

// Must keep the order of the enumeration, since toRaw and caseNamed both pair names with cases by
// position.
constexpr std::array<std::string_view, 9> names = {
    "violet", "system", "blue", "pink", "red", "orange", "green", "teal", "graphite",
};

} // namespace

std::string toRaw(AccentChoice value) {
    return std::string(names.at(static_cast<std::size_t>(value)));
}

template <> std::optional<AccentChoice> fromRaw<AccentChoice>(std::string_view raw) {
    return caseNamed(allAccentChoiceCases, names, raw);
}

std::string title(AccentChoice accent) {
    switch (accent) {
    case AccentChoice::violet:
        return "Violet (Tolvex Mail)";
    case AccentChoice::system:
        return "System accent colour";
    default:
        break;
    }
    // Relies on names starting with a lower-case ASCII letter: "teal" becomes "Teal".
    std::string text = toRaw(accent);
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

} // namespace tolvex
