// The message view's content rules as text (their exact lengths) and as decisions: the request types and
// URLs each list blocks, in rule order, ignoring letter case; and texts that do not compile.
#include "gui/logic/content_rule_list.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Checks the rule lists without a web engine: compile turns a text into a list, and blocks then
// answers for one URL and request type. The lengths pin the texts to the character, so even a
// change of spacing fails here. The other tests put the same requests to both lists and feed
// compile texts it must refuse.
TEST(ContentRules, TheTwoListsHaveTheirExactTexts) {
    EXPECT_EQ(ContentRuleList::blockAllRules.size(), 299u);
    EXPECT_EQ(ContentRuleList::imagesOnlyRules.size(), 271u);
    EXPECT_EQ(ContentRuleList::blockAllIdentifier, "tolvex-block-all-v2");
    EXPECT_EQ(ContentRuleList::imagesOnlyIdentifier, "tolvex-images-only-v2");
    // The first space must directly follow a line break, so nothing before the first indented line
    // holds one. A text with no such line fails as well, since npos + 1 wraps to 0.
    EXPECT_EQ(ContentRuleList::blockAllRules.find(' '), ContentRuleList::blockAllRules.find("\n ") + 1);
}

TEST(ContentRules, EachListBlocksWhatItShould) {
    const ContentRuleList blockAll = ContentRuleList::compile(ContentRuleList::blockAllRules);
    const ContentRuleList imagesOnly = ContentRuleList::compile(ContentRuleList::imagesOnlyRules);
    struct Case {
        const char* url;
        const char* type;
        bool blockedWithoutRemote;
        bool blockedWithRemote;
    };
    const Case cases[] = {
        {"http://127.0.0.1/a.png", "image", true, false},
        {"https://example.org/a.css", "style-sheet", true, true},
        {"https://example.org/font", "font", true, true},
        {"https://example.org/frame", "document", true, true},
        {"https://example.org/ping", "ping", true, true},
        {"https://example.org/media", "media", true, true},
        {"https://example.org/x", "other", true, true},
        {"cid:part@example.org", "image", false, false},
        {"CID:part@example.org", "image", false, false},
        {"cid:part@example.org", "document", false, true},
        {"data:image/png;base64,AA==", "image", false, false},
        {"about:blank", "document", false, false},
        {"https://example.org/?u=cid:x", "image", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockAll.blocks(c.url, c.type), c.blockedWithoutRemote) << c.url << " " << c.type;
        EXPECT_EQ(imagesOnly.blocks(c.url, c.type), c.blockedWithRemote) << c.url << " " << c.type;
    }
}

TEST(ContentRules, TextsOutsideTheFormatDoNotCompile) {
    // These range from broken JSON to well-formed rules with one bad part, such as an unclosed
    // group in the filter or an unknown resource type. An empty array is refused too, so a list
    // without rules cannot pass for a working one.
    const char* texts[] = {
        "",
        "[{\"trigger\":",
        "{}",
        "[]",
        R"([{"trigger":{"url-filter":"("},"action":{"type":"block"}}])",
        R"([{"trigger":{},"action":{"type":"block"}}])",
        R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none"}}])",
        R"([{"trigger":{"url-filter":".*","resource-type":["picture"]},"action":{"type":"block"}}])",
        R"([{"trigger":{"url-filter":".*","if-domain":["x"]},"action":{"type":"block"}}])",
        R"([{"action":{"type":"block"}}])",
    };
    for (const char* text : texts) {
        EXPECT_THROW(ContentRuleList::compile(text), ContentRuleList::Failure) << text;
    }
}

} // namespace
} // namespace tolvex
