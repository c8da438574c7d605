// The five inbox categories a message row carries. Stored and encoded as their raw value text.
// Pure values; every function may be called from any thread.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvex {

enum class MailCategory { primary, updates, promos, social, forums };

// Every category in declaration order.
inline constexpr std::array<MailCategory, 5> allMailCategories = {MailCategory::primary,
                                                                  MailCategory::updates, MailCategory::promos,
                                                                  MailCategory::social, MailCategory::forums};

// Thrown when a stored or encoded text is not one of the raw values.
class MailCategoryDecodingError : public std::runtime_error {
public:
    explicit MailCategoryDecodingError(std::string_view raw);
};

std::string_view toRaw(MailCategory category);

// Display title of the category's inbox tab.
std::string_view title(MailCategory category);

// The category whose raw value is exactly `raw` (no case folding, no trimming), or nothing.
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
template <> std::optional<MailCategory> fromRaw<MailCategory>(std::string_view raw);

// As fromRaw, for reads that must fail on an unknown text. Throws MailCategoryDecodingError.
MailCategory decodeMailCategory(std::string_view raw);

// JSON form: the raw value text. from_json throws MailCategoryDecodingError for an unknown text and
// nlohmann::json::type_error for a value that is not a string.
void to_json(nlohmann::json& json, MailCategory category);
void from_json(const nlohmann::json& json, MailCategory& category);

} // namespace tolvex
