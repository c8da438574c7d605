/*
 * Turns the inbox categories into text and back. One switch gives the raw value, and the reverse
 * lookup searches the category list with that same switch, so both directions share a single table
 * of texts. The strict decoder and the JSON functions are built on these two, while the tab titles
 * stay separate from the stored form.
 */
#include "store/records/mail_category.h"

#include <nlohmann/json.hpp>

namespace tolvex {

MailCategoryDecodingError::MailCategoryDecodingError(std::string_view raw)
    : std::runtime_error("Unknown mail category \"" + std::string(raw) + "\"") {}

std::string_view toRaw(MailCategory category) {
    switch (category) {
    case MailCategory::primary:
        return "primary";
    case MailCategory::updates:
        return "updates";
    case MailCategory::promos:
        return "promos";
    case MailCategory::social:
        return "social";
    case MailCategory::forums:
        return "forums";
    }
    // Reached only by a value cast from outside the enumerators, since each named case has already
    // returned.
    return "primary";
}

std::string_view title(MailCategory category) {
    switch (category) {
    case MailCategory::primary:
        return "Primary";
    case MailCategory::updates:
        return "Updates";
    case MailCategory::promos:
        return "Promos";
    case MailCategory::social:
        return "Social";
    case MailCategory::forums:
        return "Forums";
    }
    return "Primary";
}

template <> std::optional<MailCategory> fromRaw<MailCategory>(std::string_view raw) {
    // Comparing through toRaw means a new category becomes readable once it is in
    // allMailCategories and has a case in toRaw.
    for (const MailCategory category : allMailCategories) {
        if (toRaw(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

MailCategory decodeMailCategory(std::string_view raw) {
    if (const auto category = fromRaw<MailCategory>(raw)) {
        return *category;
    }
    throw MailCategoryDecodingError(raw);
}

void to_json(nlohmann::json& json, MailCategory category) {
    json = std::string(toRaw(category));
}

void from_json(const nlohmann::json& json, MailCategory& category) {
    // The assignment happens after decoding succeeds, so a throw leaves the caller's category
    // unchanged.
    category = decodeMailCategory(json.get_ref<const std::string&>());
}

} // namespace tolvex
