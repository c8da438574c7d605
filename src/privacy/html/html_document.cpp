#include "privacy/html/html_document.h"

#include <gumbo.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ascii_text.h"
#include "privacy/html/html_depth_limiter.h"
#include "privacy/html/html_parse_error.h"
#include "privacy/html/html_selector.h"

namespace tolvex {

namespace {

void* allocateParsed(void*, std::size_t size) {
    return std::malloc(size);
}

void freeParsed(void*, void* memory) {
    std::free(memory);
}

// The parser's allocation functions are ours, so that a parse node can be freed as soon as it is copied.
GumboOptions parseOptions() {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocateParsed;
    options.deallocator = freeParsed;
    return options;
}

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const {
        const GumboOptions options = parseOptions();
        gumbo_destroy_output(&options, output);
    }
};

// Frees what the parser allocated for this one node (not its children), as the parser's own clean-up
// would: names and values of attributes, the child and attribute arrays, the text, the node.
void releaseParsed(GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
            auto* attribute = static_cast<GumboAttribute*>(node->v.element.attributes.data[i]);
            freeParsed(nullptr, const_cast<char*>(attribute->name));
            freeParsed(nullptr, const_cast<char*>(attribute->value));
            freeParsed(nullptr, attribute);
        }
        freeParsed(nullptr, node->v.element.attributes.data);
        freeParsed(nullptr, node->v.element.children.data);
        break;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_COMMENT:
        freeParsed(nullptr, const_cast<char*>(node->v.text.text));
        break;
    case GUMBO_NODE_DOCUMENT:
        return;
    }
    freeParsed(nullptr, node);
}

// Parse nodes taken out of the parser's tree, freed one by one as they are copied; those left when
// the copy stops early are freed with it.
class ParsedNodes {
public:
    ParsedNodes() = default;
    ParsedNodes(const ParsedNodes&) = delete;
    ParsedNodes& operator=(const ParsedNodes&) = delete;
    ~ParsedNodes() {
        while (!pending.empty()) {
            GumboNode* node = pending.back().first;
            pending.pop_back();
            pushChildren(node, nullptr);
            releaseParsed(node);
        }
    }

    void pushChildren(GumboNode* node, HtmlNode* copy) {
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            return;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.emplace_back(static_cast<GumboNode*>(children.data[i]), copy);
    }

    // Each entry is a parse node and the node to append its copy to.
    std::vector<std::pair<GumboNode*, HtmlNode*>> pending;
};

std::string_view tagNameOf(const GumboElement& element, HtmlNode::Arena& arena) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return HtmlNode::Arena::keep(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return HtmlNode::Arena::keep("unknown");
    gumbo_tag_from_original_text(&piece);
    return arena.store(lowercasedASCII(std::string_view(piece.data, piece.length)));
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
    const std::optional<std::string> limited = HtmlDepthLimiter::limitIfNeeded(html);
    const std::string_view text = limited ? std::string_view(*limited) : html;
    const GumboOptions options = parseOptions();
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, text.data(), text.size()));
    if (!output || !output->document)
        throw HtmlParseError("The message's HTML could not be read.");

    HtmlDocument document;
    document.sourceSize_ = html.size();
    document.arena_ = std::make_unique<HtmlNode::Arena>();
    HtmlNode::Arena& arena = *document.arena_;
    document.root_ = arena.create(HtmlNode::Kind::document);
    GumboDocument& source = output->document->v.document;
    if (source.has_doctype) {
        HtmlNode* doctype = arena.create(HtmlNode::Kind::doctype);
        doctype->text_ = arena.store(source.name ? source.name : "");
        document.root_->appendChild(doctype);
    }

    // Copy the parse tree without recursion, freeing each parse node once it is copied: the two trees
    // are never held whole at the same time. The document node lets go of its children first, so that
    // the parser's clean-up does not reach them again.
    ParsedNodes parsed;
    for (unsigned i = source.children.length; i-- > 0;)
        parsed.pending.emplace_back(static_cast<GumboNode*>(source.children.data[i]), document.root_);
    source.children.length = 0;
    output->root = nullptr;
    auto& pending = parsed.pending;
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        // Freed on every way out of this step, also when copying it throws.
        const std::unique_ptr<GumboNode, decltype(&releaseParsed)> release(node, releaseParsed);
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            HtmlNode* copy = arena.create(HtmlNode::Kind::element);
            copy->text_ = tagNameOf(element, arena);
            copy->namespace_ = namespaceOf(element.tag_namespace);
            copy->firstAttribute_ = static_cast<std::uint32_t>(arena.attributes.size());
            copy->attributeCount_ = element.attributes.length;
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                arena.attributes.push_back(
                    {arena.store(attributeNameOf(*attribute)), arena.store(attribute->value)});
            }
            parent->appendChild(copy);
            parsed.pushChildren(node, copy);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            HtmlNode* text = arena.create(HtmlNode::Kind::text);
            text->text_ = arena.store(node->v.text.text);
            parent->appendChild(text);
            break;
        }
        case GUMBO_NODE_COMMENT: {
            HtmlNode* comment = arena.create(HtmlNode::Kind::comment);
            comment->text_ = arena.store(node->v.text.text);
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
