/*
 * Strips a parsed mail body, in place, of what could run, load or redirect. Elements are first
 * gathered in one read-only walk and then taken out list by list; comments follow, and attributes
 * come last, so that they are examined just on the elements that stayed. Removals of elements and
 * attributes add to result.sanitizedCount, while dropped comments and rewritten attribute values
 * do not.
 */
#include <algorithm>

#include "platform/ascii_text.h"
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"

namespace tolvex {

namespace {

// Tells whether a URL text needs cleanURLText: a tab, line feed or carriage return can split a
// scheme name without changing how it is followed.
bool holdsLineBreakOrTab(std::string_view value) {
    return std::any_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

// The comparison is exact, so a tag matches just in the spelling that removedTags() uses.
bool isRemovedTag(std::string_view tag) {
    for (const std::string& removed : MailHTMLPipeline::removedTags())
        if (removed == tag)
            return true;
    return false;
}

} // namespace

void MailHTMLPipeline::sanitize(HtmlDocument& document, RunningResult& result) {
    // One walk finds what steps 1 to 4 take, as if each looked at the tree the step before left: below
    // an element that step 1 takes, only the elements step 1 takes too are counted.
    std::vector<HtmlNode*> removed, links, instructions, forms;
    HtmlNode* const root = document.root();
    // The tree stays unchanged during this walk, which keeps nextInTree() valid; removals wait for
    // the loops below.
    for (HtmlNode* node = root->firstChild(); node;) {
        if (!node->isElement()) {
            node = node->nextInTree(root);
            continue;
        }
        const std::string_view tag = node->tagName();
        if (isRemovedTag(tag)) {
            removed.push_back(node);
            // A removed element that holds another removed element and a form adds 2 to the count,
            // not 3: the form is left to vanish with its ancestor.
            for (HtmlNode* inner = node->firstChild(); inner; inner = inner->nextInTree(node))
                if (inner->isElement() && isRemovedTag(inner->tagName()))
                    removed.push_back(inner);
            // The inner loop has dealt with the subtree, so entering it again would list its
            // elements twice.
            node = node->nextSkippingChildren(root);
            continue;
        }
        if (tag == "link")
            links.push_back(node);
        else if (tag == "meta" && node->hasAttribute("http-equiv"))
            instructions.push_back(node);
        else if (tag == "form")
            forms.push_back(node);
        node = node->nextInTree(root);
    }
    // 1. Active, embedding and media elements, with their content.
    for (HtmlNode* element : removed) {
        // An outer element precedes its inner ones in the list, so an inner one is removed from a
        // subtree that has already left the document, and still counts.
        element->remove();
        ++result.sanitizedCount;
    }
    // 2. and 3. Linked resources and http-equiv instructions (refresh, cookies, content policies).
    for (HtmlNode* element : links) {
        element->remove();
        ++result.sanitizedCount;
    }
    for (HtmlNode* element : instructions) {
        element->remove();
        ++result.sanitizedCount;
    }
    // 4. Forms go; their fields stay as inert markup.
    for (HtmlNode* element : forms) {
        element->unwrap();
        ++result.sanitizedCount;
    }
    // 5.
    removeComments(document.root());

    // 6. Attributes.
    const auto& urlNames = urlAttributeNames();
    const auto& safeNames = safeAttributeNames();
    // Declared outside the loop so that its storage is reused from element to element.
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (HtmlNode* element : document.allElements()) {
        if (!element->hasAttributes())
            continue;
        // Views of the attributes as they stand: the texts stay while the element changes.
        attributes.clear();
        // The list is complete before the first change, since removing while indexing would shift
        // later attributes and skip some.
        for (std::size_t i = 0; i < element->attributeCount(); ++i)
            attributes.push_back(element->attributeAt(i));
        for (const auto& [attributeName, attributeValue] : attributes) {
            // Must outlive the branch below, because name may become a view of it.
            std::string lowered;
            std::string_view name = attributeName;
            if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                lowered = lowercasedASCII(name);
                name = lowered;
            }
            // The first matching branch decides, so an attribute is counted once at most. Removal
            // uses attributeName, the spelling on the element, while the tests use the lowercase
            // name.
            if (name.starts_with("on") || name == "formaction" || name == "ping" || name == "http-equiv" ||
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
            } else if (holdsLineBreakOrTab(attributeValue) &&
                       (name == "href" || !safeNames.count(std::string(name)))) {
                // Reached by href on a and area, and by names outside safeNames; the value is
                // rewritten without its breaks rather than dropped.
                element->setAttribute(attributeName, cleanURLText(attributeValue));
            }
        }
    }
}

void MailHTMLPipeline::removeComments(HtmlNode* node) {
    for (HtmlNode* current = node->firstChild(); current;) {
        if (current->kind() != HtmlNode::Kind::comment) {
            current = current->nextInTree(node);
            continue;
        }
        // The successor is fetched before the removal, while the comment still has its place in
        // the tree.
        HtmlNode* const next = current->nextSkippingChildren(node);
        current->remove();
        current = next;
    }
}

} // namespace tolvex
