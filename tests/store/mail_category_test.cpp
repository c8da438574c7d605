/*
 * Pins the text forms of a mail category: the raw value, the title and the JSON string. The first
 * test covers exact matching and its failures, the second the full list in order, and the third
 * the way through JSON, which rests on the same raw values.
 */
#include "store/records/mail_category.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex {
namespace {

TEST(MailCategory, RawValuesMatchExactly) {
    EXPECT_EQ(fromRaw<MailCategory>("primary"), MailCategory::primary);
    EXPECT_EQ(fromRaw<MailCategory>("forums"), MailCategory::forums);
    // Case and surrounding spaces count. The same bad text gives nullopt from fromRaw and an
    // exception from decodeMailCategory.
    for (const char* text : {"Primary", " primary", "primary ", "PROMOS", "", "inbox"}) {
        EXPECT_EQ(fromRaw<MailCategory>(text), std::nullopt) << text;
        EXPECT_THROW(decodeMailCategory(text), MailCategoryDecodingError) << text;
    }
    EXPECT_STREQ(MailCategoryDecodingError("Primary").what(), "Unknown mail category \"Primary\"");
}

TEST(MailCategory, AllCasesInDeclarationOrderWithRawAndTitle) {
    std::vector<std::pair<std::string, std::string>> seen;
    for (const MailCategory category : allMailCategories) {
        seen.emplace_back(toRaw(category), title(category));
        EXPECT_EQ(fromRaw<MailCategory>(toRaw(category)), category);
    }
    // Comparing vectors checks order and length too, so a category added, removed or moved fails
    // here.
    const std::vector<std::pair<std::string, std::string>> expected = {{"primary", "Primary"},
                                                                       {"updates", "Updates"},
                                                                       {"promos", "Promos"},
                                                                       {"social", "Social"},
                                                                       {"forums", "Forums"}};
    EXPECT_EQ(seen, expected);
}

TEST(MailCategory, JSONFormIsTheRawValue) {
    for (const MailCategory category : allMailCategories) {
        const nlohmann::json encoded = category;
        ASSERT_TRUE(encoded.is_string());
        EXPECT_EQ(encoded.get<std::string>(), toRaw(category));
        // Going through dump and parse tests real JSON text, not just the value in memory.
        EXPECT_EQ(nlohmann::json::parse(encoded.dump()).get<MailCategory>(), category);
    }
    // "Social" is a title, not a raw value, so it fails as a category; a number already fails as
    // the wrong JSON type.
    EXPECT_THROW(nlohmann::json("Social").get<MailCategory>(), MailCategoryDecodingError);
    EXPECT_THROW(nlohmann::json(3).get<MailCategory>(), nlohmann::json::type_error);
}

} // namespace
} // namespace tolvex
