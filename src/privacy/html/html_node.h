#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

// Text gathered with each run of ASCII white space made one space, none at either end.
class CollapsedText {
public:
    void add(std::string_view data);
    // A block boundary: a space before the next text, when some text came before.
    void breakHere() { pendingSpace_ = !out_.empty(); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
    bool pendingSpace_ = false;
};

struct HtmlAttribute {
    std::string name;
    std::string value;
    bool operator==(const HtmlAttribute&) const = default;
};

// One node of an HtmlDocument: the document itself, its doctype, an element, a text or a comment.
// Nodes are owned by their document and live as long as it does, also after they are taken out of the
// tree. A node is a small record: its names and texts are views into the document's text storage and
// its attributes a run of views in the same storage, so a document costs a few times its source.
// Every walk over the tree is iterative, so nesting depth never costs C stack. Not thread-safe: a
// document belongs to the one call that parsed it.
class HtmlNode {
public:
    enum class Kind : std::uint8_t { document, doctype, element, text, comment };
    enum class Namespace : std::uint8_t { html, svg, mathml };

    class Arena;

    Kind kind() const { return kind_; }
    bool isElement() const { return kind_ == Kind::element; }

    // Elements: the tag name in lower case, its namespace and its attributes in source order
    // (names in lower case). The attributes are a copy: safe to keep while the element changes.
    std::string_view tagName() const { return text_; }
    Namespace elementNamespace() const { return namespace_; }
    std::vector<HtmlAttribute> attributes() const;
    bool hasAttributes() const { return attributeCount_ > 0; }
    // The attributes one by one, as views valid while the document lives.
    std::size_t attributeCount() const { return attributeCount_; }
    std::pair<std::string_view, std::string_view> attributeAt(std::size_t index) const;
    bool hasAttribute(std::string_view name) const;
    std::optional<std::string> attribute(std::string_view name) const;
    // The same as a view, valid while the document lives.
    std::optional<std::string_view> attributeValue(std::string_view name) const;
    void setAttribute(std::string_view name, std::string value); // adds or replaces
    void removeAttribute(std::string_view name);

    // Text, comment and doctype nodes: their decoded character data (a doctype's name).
    std::string_view data() const { return text_; }
    void setData(std::string_view data);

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
    void appendText(std::string_view text);
    // Replaces the content of this element by one text node.
    void setText(std::string_view text);
    void appendChild(HtmlNode* child);

    // The decoded character content of this node and its descendants, every run of ASCII white
    // space collapsed to one space, trimmed at both ends.
    std::string text() const;

private:
    friend class HtmlDocument;

    struct StoredAttribute {
        std::string_view name;
        std::string_view value;
    };

public:
    // Nodes are made by their document's arena only.
    HtmlNode(Arena* arena, Kind kind) : arena_(arena), kind_(kind) {}

private:
    Arena* arena_;
    HtmlNode* parent_ = nullptr;
    HtmlNode* firstChild_ = nullptr;
    HtmlNode* lastChild_ = nullptr;
    HtmlNode* next_ = nullptr;
    HtmlNode* previous_ = nullptr;
    // The tag name of an element, the character data of any other node.
    std::string_view text_;
    StoredAttribute* attributes_ = nullptr;
    std::uint32_t attributeCount_ = 0;
    Kind kind_;
    Namespace namespace_ = Namespace::html;
};

// The storage of one document: its nodes, the texts they view and their attributes, and the memory
// the parser builds its own tree in, whose texts the nodes view in place. Nothing moves while it lives;
// replaced texts and attribute runs stay until the document goes.
class HtmlNode::Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    HtmlNode* create(Kind kind) { return new (allocate(nodeSize_)) HtmlNode(this, kind); }
    // A run of `count` attributes (none for zero).
    StoredAttribute* createAttributes(std::size_t count);
    // Nodes and attribute runs take at least these sizes, so that they reuse the slots of the parse
    // nodes and attributes given back while the parse tree is copied.
    void reuseSlotsOf(std::size_t nodeSize, std::size_t attributeSize);

    // A lasting copy of the text (static names need none: see `keep`).
    std::string_view store(std::string_view text);
    // Texts that outlive the document, such as the parser's static tag names, are viewed in place.
    static std::string_view keep(const char* text) { return text; }

    // Memory for the parser, as malloc and free would give it; what is given back is reused for the
    // same size, and everything goes with the arena.
    void* allocate(std::size_t size);
    void release(void* memory);

    struct Block {
        std::unique_ptr<char[]> memory;
        std::size_t size = 0;
    };

private:
    // A block of at least `size` bytes, one a document gone left where there is one.
    static Block newBlock(std::size_t size);

    static constexpr std::size_t smallLimit = 1024;
    static constexpr std::size_t largeLimit = 64 * 1024;
    // Slots of 16 to smallLimit bytes in steps of 16, then of powers of two up to largeLimit.
    static constexpr std::size_t classCount = smallLimit / 16 + 6;

    // The blocks of texts and of parser memory, kept for later documents when the arena goes; a large
    // text's block of its own is not.
    std::vector<Block> pooledBlocks_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t nodeSize_ = sizeof(HtmlNode);
    std::size_t attributeRunSize_ = 0;
    // Parser memory: bump-allocated slots with their size class in front, freed slots kept per class,
    // and allocations above largeLimit taken one by one.
    std::size_t parserBlockCount_ = 0;
    char* parserFree_ = nullptr;
    std::size_t parserLeft_ = 0;
    void* freeSlots_[classCount] = {};
    std::vector<std::unique_ptr<char[]>> largeAllocations_;
};

} // namespace tolvex
