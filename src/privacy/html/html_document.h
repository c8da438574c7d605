#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "privacy/html/html_node.h"

namespace tolvex {

// A mutable HTML document built from an HTML5 parse of a whole text (not a body fragment): it always
// has html, head and body elements, names in lower case and character references decoded. Owns its
// nodes; movable, not copyable; used by one thread at a time.
class HtmlDocument {
public:
    // Throws HtmlParseError when the text cannot be parsed.
    static HtmlDocument parse(std::string_view html);

    HtmlDocument(HtmlDocument&&) noexcept = default;
    HtmlDocument& operator=(HtmlDocument&&) noexcept = default;
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    HtmlNode* root() const { return root_; }
    HtmlNode* body() const;

    // The elements matching a selector list ("img, input[type=image]", "[srcset]", "a[href]"), in
    // document order. Throws HtmlParseError for a selector outside that subset.
    std::vector<HtmlNode*> select(std::string_view selector) const;
    // Every element, in document order.
    std::vector<HtmlNode*> allElements() const;

    // The document as HTML text, without added indentation. Throws HtmlParseError when a node cannot
    // be written so that it reads back the same (raw text holding its own end tag, a comment that would
    // end early).
    std::string serialize() const;

    // The text of the whole document (see HtmlNode::text).
    std::string text() const { return root_->text(); }

private:
    HtmlDocument() = default;

    std::unique_ptr<HtmlNode::Arena> arena_;
    HtmlNode* root_ = nullptr;
    std::size_t sourceSize_ = 0; // the parsed text's length, to size the written text
};

} // namespace tolvex
