#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class HtmlNode;

// A comma-separated list of compound selectors made of an optional type ("img", "*") and attribute
// tests ("[srcset]", "[type=image]", "[type=\"image\"]"). Names compare in lower case; attribute values
// compare ignoring ASCII case, as HTML does for the enumerated attributes the privacy code selects on.
class HtmlSelector {
public:
    // Throws HtmlParseError for anything outside that subset.
    explicit HtmlSelector(std::string_view text);

    bool matches(const HtmlNode& element) const;

private:
    struct AttributeTest {
        std::string name;
        std::optional<std::string> value;
    };
    struct Compound {
        std::optional<std::string> type; // none: any element
        std::vector<AttributeTest> attributes;
    };

    std::vector<Compound> compounds_;
};

} // namespace tolvex
