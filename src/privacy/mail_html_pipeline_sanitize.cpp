#include <algorithm>

#include "platform/ascii_text.h"
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"

namespace tolvex {

namespace {

bool holdsLineBreakOrTab(std::string_view value) {
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

void MailHTMLPipeline::sanitize(HtmlDocument& document, RunningResult& result) {
    // 1. Active, embedding and media elements, with their content.
    std::string selector;
    for (const std::string& tag : removedTags())
        selector += (selector.empty() ? "" : ",") + tag;
    for (HtmlNode* element : document.select(selector)) {
        element->remove();
        ++result.sanitizedCount;
    }
    // 2. and 3. Linked resources and http-equiv instructions (refresh, cookies, content policies).
    for (HtmlNode* element : document.select("link")) {
        element->remove();
        ++result.sanitizedCount;
    }
    for (HtmlNode* element : document.select("meta[http-equiv]")) {
        element->remove();
        ++result.sanitizedCount;
    }
    // 4. Forms go; their fields stay as inert markup.
    for (HtmlNode* element : document.select("form")) {
        element->unwrap();
        ++result.sanitizedCount;
    }
    // 5.
    removeComments(document.root());

    // 6. Attributes.
    const auto& urlNames = urlAttributeNames();
    const auto& safeNames = safeAttributeNames();
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (HtmlNode* element : document.allElements()) {
        if (!element->hasAttributes())
            continue;
        // Views of the attributes as they stand: the texts stay while the element changes.
        attributes.clear();
        for (std::size_t i = 0; i < element->attributeCount(); ++i)
            attributes.push_back(element->attributeAt(i));
        for (const auto& [attributeName, attributeValue] : attributes) {
            const std::string name = lowercasedASCII(attributeName);
            if (name.rfind("on", 0) == 0 || name == "formaction" || name == "ping" || name == "http-equiv" ||
                name == "srcdoc") {
                element->removeAttribute(attributeName);
                ++result.sanitizedCount;
            } else if (std::find(urlNames.begin(), urlNames.end(), name) != urlNames.end() &&
                       isDangerousURL(attributeValue)) {
                element->removeAttribute(attributeName);
                ++result.sanitizedCount;
            } else if ((name == "href" || name == "xlink:href") &&
                       !equalsIgnoringASCIICase(element->tagName(), "a") &&
                       !equalsIgnoringASCIICase(element->tagName(), "area")) {
                element->removeAttribute(attributeName);
                ++result.sanitizedCount;
            } else if (holdsLineBreakOrTab(attributeValue) && (name == "href" || !safeNames.count(name))) {
                element->setAttribute(attributeName, cleanURLText(attributeValue));
            }
        }
    }
}

void MailHTMLPipeline::removeComments(HtmlNode* node) {
    std::vector<HtmlNode*> pending{node};
    while (!pending.empty()) {
        HtmlNode* current = pending.back();
        pending.pop_back();
        for (HtmlNode* child : current->childNodes()) {
            if (child->kind() == HtmlNode::Kind::comment)
                child->remove();
            else
                pending.push_back(child);
        }
    }
}

} // namespace tolvex
