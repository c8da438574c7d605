/*
 * Reads a selector text into a list of compounds once, in the constructor, so that matching never
 * parses again. The constructor is a scanner whose lambdas share one position in the text;
 * whatever it cannot read ends in refuse, which throws, so a selector that exists was read to its
 * end. An element then matches when one compound fits it, and a compound fits when its type and
 * all its attribute tests do.
 */
#include "privacy/html/html_selector.h"

#include "platform/ascii_text.h"
#include "privacy/html/html_node.h"
#include "privacy/html/html_parse_error.h"

namespace tolvex {

namespace {

bool isNameChar(char c) {
    // The colon lets a selector name attributes such as xlink:href.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool equalsCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowercasedASCII(a[i]) != lowercasedASCII(b[i]))
            return false;
    return true;
}

[[noreturn]] void refuse(std::string_view text) {
    throw HtmlParseError("The selector \"" + std::string(text) + "\" is not supported.");
}

} // namespace

HtmlSelector::HtmlSelector(std::string_view text) {
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i]))
            ++i;
    };
    auto readName = [&] {
        std::string name;
        while (i < text.size() && isNameChar(text[i]))
            name += lowercasedASCII(text[i++]);
        return name;
    };
    while (true) {
        skipSpace();
        Compound compound;
        // Both "*" and a missing type leave compound.type empty; this flag tells them apart, so
        // that "*" alone is accepted below.
        bool universal = false;
        if (i < text.size() && text[i] == '*') {
            universal = true;
            ++i;
        } else if (i < text.size() && isNameChar(text[i])) {
            compound.type = readName();
        }
        while (i < text.size() && text[i] == '[') {
            ++i;
            skipSpace();
            AttributeTest test;
            test.name = readName();
            if (test.name.empty())
                refuse(text);
            skipSpace();
            if (i < text.size() && text[i] == '=') {
                ++i;
                skipSpace();
                std::string value;
                // Between quotes each character up to the same quote is taken as written, with no
                // escapes; without quotes the value ends at the first character that is no name
                // character.
                if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                    const char quote = text[i++];
                    while (i < text.size() && text[i] != quote)
                        value += text[i++];
                    if (i >= text.size())
                        refuse(text);
                    ++i;
                } else {
                    while (i < text.size() && isNameChar(text[i]))
                        value += text[i++];
                }
                // Set even when the value is empty, so that [alt=""] asks for an empty value while
                // [alt] asks only for the attribute.
                test.value = value;
                skipSpace();
            }
            if (i >= text.size() || text[i] != ']')
                refuse(text);
            ++i;
            compound.attributes.push_back(std::move(test));
        }
        // Also catches an empty text and a comma with nothing after it: "img," comes round again
        // at the end of the text and is refused.
        if (!universal && !compound.type && compound.attributes.empty())
            refuse(text);
        compounds_.push_back(std::move(compound));
        skipSpace();
        if (i == text.size())
            break;
        // A combinator ends here too: in "div img" the space is skipped and the "i" is no comma.
        if (text[i] != ',')
            refuse(text);
        ++i;
    }
}

bool HtmlSelector::matches(const HtmlNode& element) const {
    if (!element.isElement())
        return false;
    for (const Compound& compound : compounds_) {
        // A plain comparison is enough, as readName lower-cased the type and tag names are held in
        // lower case.
        if (compound.type && *compound.type != element.tagName())
            continue;
        bool all = true;
        for (const AttributeTest& test : compound.attributes) {
            const std::optional<std::string_view> value = element.attributeValue(test.name);
            if (!value || (test.value && !equalsCaseless(*value, *test.value))) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

} // namespace tolvex
