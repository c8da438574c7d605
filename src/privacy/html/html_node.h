#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct HtmlAttribute {
    std::string name;
    std::string value;
    bool operator==(const HtmlAttribute&) const = default;
};

// One node of an HtmlDocument: the document itself, its doctype, an element, a text or a comment.
// Nodes are owned by their document and live as long as it does, also after they are taken out of the
// tree. Every walk over the tree is iterative, so nesting depth never costs C stack. Not thread-safe:
// a document belongs to the one call that parsed it.
class HtmlNode {
public:
    enum class Kind { document, doctype, element, text, comment };
    enum class Namespace { html, svg, mathml };

    class Arena;

    Kind kind() const { return kind_; }
    bool isElement() const { return kind_ == Kind::element; }

    // Elements: the tag name in lower case, its namespace and its attributes in source order
    // (names in lower case).
    const std::string& tagName() const { return name_; }
    Namespace elementNamespace() const { return namespace_; }
    const std::vector<HtmlAttribute>& attributes() const { return attributes_; }
    bool hasAttribute(std::string_view name) const;
    std::optional<std::string> attribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string value); // adds or replaces
    void removeAttribute(std::string_view name);

    // Text, comment and doctype nodes: their decoded character data (a doctype's name).
    const std::string& data() const { return data_; }
    void setData(std::string data) { data_ = std::move(data); }

    HtmlNode* parent() const { return parent_; }
    HtmlNode* firstChild() const { return firstChild_; }
    HtmlNode* lastChild() const { return lastChild_; }
    HtmlNode* nextSibling() const { return next_; }
    HtmlNode* previousSibling() const { return previous_; }
    // A snapshot of the child nodes: safe to keep while the tree changes.
    std::vector<HtmlNode*> childNodes() const;

    // The next node in document order after this one, staying inside `scope` (pre-order walk).
    HtmlNode* nextInTree(const HtmlNode* scope) const;
    // The next node in document order that is not a descendant of this one.
    HtmlNode* nextSkippingChildren(const HtmlNode* scope) const;

    // Takes the node (with its content) out of the tree.
    void remove();
    // Puts the child nodes in place of this element, in order, and takes the element out.
    void unwrap();
    // Appends a new element with the given tag name as the last child, and returns it.
    HtmlNode* appendElement(std::string_view tagName);
    // Appends a new text node as the last child.
    void appendText(std::string text);
    // Replaces the content of this element by one text node.
    void setText(std::string text);
    void appendChild(HtmlNode* child);

    // The decoded character content of this node and its descendants, every run of ASCII white
    // space collapsed to one space, trimmed at both ends.
    std::string text() const;

private:
    friend class HtmlDocument;

public:
    // Nodes are made by their document's arena only.
    HtmlNode(Arena* arena, Kind kind) : arena_(arena), kind_(kind) {}

private:
    Arena* arena_;
    Kind kind_;
    Namespace namespace_ = Namespace::html;
    std::string name_;
    std::string data_;
    std::vector<HtmlAttribute> attributes_;
    HtmlNode* parent_ = nullptr;
    HtmlNode* firstChild_ = nullptr;
    HtmlNode* lastChild_ = nullptr;
    HtmlNode* next_ = nullptr;
    HtmlNode* previous_ = nullptr;
};

// The storage of every node of one document: nodes never move while it lives.
class HtmlNode::Arena {
public:
    HtmlNode* create(Kind kind) { return &nodes_.emplace_back(this, kind); }

private:
    std::deque<HtmlNode> nodes_;
};

} // namespace tolvex
