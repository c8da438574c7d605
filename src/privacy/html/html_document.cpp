/*
 * Turns HTML text into a tree of HtmlNode and answers searches over it. parse() puts the text
 * through the depth limiter, lets gumbo build its tree in the arena, then goes through that tree
 * with an explicit stack and builds the copy in slots the parse nodes give up. Because the two
 * trees share memory, whatever a step still needs is read out before a node is released. The
 * searches go through the finished tree in document order and return plain pointers that are good
 * as long as the document.
 */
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

// Gumbo passes options.userdata as the first argument, so the cast holds only because parse() sets
// that to the arena.
void* allocateParsed(void* arena, std::size_t size) {
    return static_cast<HtmlNode::Arena*>(arena)->allocate(size);
}

void freeParsed(void* arena, void* memory) {
    static_cast<HtmlNode::Arena*>(arena)->release(memory);
}

std::string_view tagNameOf(const GumboElement& element, HtmlNode::Arena& arena) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return HtmlNode::Arena::keep(gumbo_normalized_tagname(element.tag));
    // An unknown tag's name exists only in the source: from a start tag reading My-Tag a=1,
    // gumbo_tag_from_original_text() cuts the piece down to My-Tag, which is stored as my-tag.
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return HtmlNode::Arena::keep("unknown");
    gumbo_tag_from_original_text(&piece);
    return arena.store(lowercasedASCII(std::string_view(piece.data, piece.length)));
}

// The parser gives attribute names in lower case already but for those of foreign elements, which get
// their namespace's prefix here.
std::string_view attributeNameOf(const GumboAttribute& attribute, HtmlNode::Arena& arena) {
    const std::string_view given = attribute.name;
    bool lower = true;
    for (const char c : given)
        lower = lower && !(c >= 'A' && c <= 'Z');
    // The common case needs no copy: the parser allocated the name in the arena, and parse() does
    // not release it.
    if (lower && attribute.attr_namespace == GUMBO_ATTR_NAMESPACE_NONE)
        return given;
    std::string name = lowercasedASCII(given);
    const bool prefixed = name.find(':') != std::string::npos;
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return arena.store(prefixed ? name : "xlink:" + name);
    case GUMBO_ATTR_NAMESPACE_XML:
        return arena.store(prefixed ? name : "xml:" + name);
    // The bare name xmlns is complete already, while the local name xlink becomes xmlns:xlink.
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return arena.store((prefixed || name == "xmlns") ? name : "xmlns:" + name);
    default:
        return arena.store(name);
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
    // Must stay alive until the copy is finished: the original_tag pieces of the parse tree point
    // into this text, and tagNameOf() reads them.
    const std::optional<std::string> limited = HtmlDepthLimiter::limitIfNeeded(html);
    const std::string_view text = limited ? std::string_view(*limited) : html;
    HtmlDocument document;
    document.sourceSize_ = html.size();
    // Held by pointer, so that the arena keeps its address when the document is moved.
    document.arena_ = std::make_unique<HtmlNode::Arena>();
    HtmlNode::Arena& arena = *document.arena_;
    // The parser builds its tree in the document's arena: the nodes view its texts in place, and it
    // all goes with the document, without a clean-up walk.
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = allocateParsed;
    options.deallocator = freeParsed;
    options.userdata = &arena;
    const GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    if (!output || !output->document)
        throw HtmlParseError("The message's HTML could not be read.");

    document.root_ = arena.create(HtmlNode::Kind::document);
    const GumboDocument& source = output->document->v.document;
    if (source.has_doctype) {
        HtmlNode* doctype = arena.create(HtmlNode::Kind::doctype);
        doctype->text_ = source.name ? std::string_view(source.name) : std::string_view();
        document.root_->appendChild(doctype);
    }

    // Copy the parse tree without recursion: each entry is a parse node and the node to append its copy
    // to. Each parse node is given back as it is copied (but for the texts, which the copy views), and
    // the copy takes its place, so the two trees are never held whole at the same time.
    arena.reuseSlotsOf(sizeof(GumboNode), sizeof(GumboAttribute));
    std::vector<std::pair<GumboNode*, HtmlNode*>> pending;
    const auto pushChildren = [&](const GumboVector& children, HtmlNode* copy) {
        // Pushed last to first, so that the first child is popped first and siblings are appended
        // in document order. With no children the loop does not run.
        for (unsigned i = children.length; i-- > 0;)
            pending.emplace_back(static_cast<GumboNode*>(children.data[i]), copy);
    };
    pushChildren(source.children, document.root_);
    while (!pending.empty()) {
        // Copied out of the entry, as pop_back() ends it and pushChildren() may move the stack's
        // storage.
        const auto [node, parent] = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& element = node->v.element;
            const std::string_view tagName = tagNameOf(element, arena);
            const HtmlNode::Namespace space = namespaceOf(element.tag_namespace);
            // Taken by value: element lies inside node, whose slot is released below and may then
            // be taken by the copy.
            const GumboVector attributes = element.attributes;
            pushChildren(element.children, nullptr);
            // The children's entries get their parent once the copy exists.
            const std::size_t childCount = element.children.length;
            arena.release(element.children.data);
            arena.release(node);
            HtmlNode* copy = arena.create(HtmlNode::Kind::element);
            copy->text_ = tagName;
            copy->namespace_ = space;
            copy->attributeCount_ = attributes.length;
            copy->attributes_ = arena.createAttributes(attributes.length);
            for (unsigned i = 0; i < attributes.length; ++i) {
                auto* attribute = static_cast<GumboAttribute*>(attributes.data[i]);
                copy->attributes_[i] = {attributeNameOf(*attribute, arena), attribute->value};
                // Gives back the struct alone. The name and value are allocations of their own,
                // which the copy goes on viewing.
                arena.release(attribute);
            }
            arena.release(attributes.data);
            // The children are the top childCount entries, as nothing was pushed or popped since.
            // With two older entries and three children, indexes 4, 3 and 2 get the copy as their
            // parent.
            for (std::size_t i = 0; i < childCount; ++i)
                pending[pending.size() - 1 - i].second = copy;
            parent->appendChild(copy);
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT: {
            const HtmlNode::Kind kind =
                node->type == GUMBO_NODE_COMMENT ? HtmlNode::Kind::comment : HtmlNode::Kind::text;
            // Read before the release, which overwrites the start of the node. The characters
            // themselves are not released.
            const std::string_view text = node->v.text.text;
            arena.release(node);
            HtmlNode* copy = arena.create(kind);
            copy->text_ = text;
            parent->appendChild(copy);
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

// Compares exactly, as parsed names are in lower case. Null once the element has been taken out of
// the tree.
HtmlNode* HtmlDocument::body() const {
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement() && node->tagName() == "body")
            return node;
    return nullptr;
}

// The selector is parsed once, before the walk. The result is a snapshot: a caller may remove or
// unwrap nodes while going through it, since that only relinks them and their memory stays until
// the document goes.
std::vector<HtmlNode*> HtmlDocument::select(std::string_view selectorText) const {
    const HtmlSelector selector(selectorText);
    std::vector<HtmlNode*> found;
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement() && selector.matches(*node))
            found.push_back(node);
    return found;
}

// Starts below the root, as the document node is no element, and ends when the walk climbs back to
// the root.
std::vector<HtmlNode*> HtmlDocument::allElements() const {
    std::vector<HtmlNode*> found;
    for (HtmlNode* node = root_->firstChild(); node; node = node->nextInTree(root_))
        if (node->isElement())
            found.push_back(node);
    return found;
}

} // namespace tolvex
