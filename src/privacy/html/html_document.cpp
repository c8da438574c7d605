#include "privacy/html/html_document.h"

#include <gumbo.h>

#include <memory>
#include <utility>

#include "platform/ascii_text.h"
#include "privacy/html/html_depth_limiter.h"
#include "privacy/html/html_parse_error.h"
#include "privacy/html/html_selector.h"

namespace tolvex {

namespace {

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

std::string tagNameOf(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return "unknown";
    gumbo_tag_from_original_text(&piece);
    return lowercasedASCII(std::string(piece.data, piece.length));
}

std::string attributeNameOf(const GumboAttribute& attribute) {
    std::string name = lowercasedASCII(attribute.name);
    const bool prefixed = name.find(':') != std::string::npos;
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return prefixed ? name : "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML:
        return prefixed ? name : "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return (prefixed || name == "xmlns") ? name : "xmlns:" + name;
    default:
        return name;
    }
}

HtmlNode::Namespace namespaceOf(GumboNamespaceEnum space) {
    switch (space) {
    case GUMBO_NAMESPACE_SVG:
        return HtmlNode::Namespace::svg;
    case GUMBO_NAMESPACE_MATHML:
        return HtmlNode::Namespace::mathml;
    default:
        return HtmlNode::Namespace::html;
    }
}

} // namespace

HtmlDocument HtmlDocument::parse(std::string_view html) {
    const std::string limited = HtmlDepthLimiter::limit(html);
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, limited.data(), limited.size()));
    if (!output || !output->document)
        throw HtmlParseError("The message's HTML could not be read.");

    HtmlDocument document;
    document.arena_ = std::make_unique<HtmlNode::Arena>();
    HtmlNode::Arena& arena = *document.arena_;
    document.root_ = arena.create(HtmlNode::Kind::document);
    const GumboDocument& source = output->document->v.document;
    if (source.has_doctype) {
        HtmlNode* doctype = arena.create(HtmlNode::Kind::doctype);
        doctype->data_ = source.name ? source.name : "";
        document.root_->appendChild(doctype);
    }

    // Copy the parse tree without recursion: each entry is a parse node and the node to append it to.
    std::vector<std::pair<const GumboNode*, HtmlNode*>> pending;
    for (unsigned i = source.children.length; i-- > 0;)
        pending.emplace_back(static_cast<const GumboNode*>(source.children.data[i]), document.root_);
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            HtmlNode* copy = arena.create(HtmlNode::Kind::element);
            copy->name_ = tagNameOf(element);
            copy->namespace_ = namespaceOf(element.tag_namespace);
            copy->attributes_.reserve(element.attributes.length);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                copy->attributes_.push_back({attributeNameOf(*attribute), attribute->value});
            }
            parent->appendChild(copy);
            for (unsigned i = element.children.length; i-- > 0;)
                pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i]), copy);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            HtmlNode* text = arena.create(HtmlNode::Kind::text);
            text->data_ = node->v.text.text;
            parent->appendChild(text);
            break;
        }
        case GUMBO_NODE_COMMENT: {
            HtmlNode* comment = arena.create(HtmlNode::Kind::comment);
            comment->data_ = node->v.text.text;
            parent->appendChild(comment);
            break;
        }
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    // A frameset document has no body; give it an empty one, so that every document has one.
    if (!document.body()) {
        for (HtmlNode* child = document.root_->firstChild(); child; child = child->nextSibling())
            if (child->isElement() && child->tagName() == "html") {
                child->appendElement("body");
                break;
            }
    }
    return document;
}

HtmlNode* HtmlDocument::body() const {
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement() && node->tagName() == "body")
            return node;
    return nullptr;
}

std::vector<HtmlNode*> HtmlDocument::select(std::string_view selectorText) const {
    const HtmlSelector selector(selectorText);
    std::vector<HtmlNode*> found;
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement() && selector.matches(*node))
            found.push_back(node);
    return found;
}

std::vector<HtmlNode*> HtmlDocument::allElements() const {
    std::vector<HtmlNode*> found;
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement())
            found.push_back(node);
    return found;
}

} // namespace tolvex
