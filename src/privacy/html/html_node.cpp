/*
 * Holds the memory handling and the tree edits of HtmlNode. An arena hands out slots by size class
 * for parse nodes, nodes and attribute runs, and packs texts one after another. Released slots are
 * reused within the arena, while replaced texts stay until it goes, so views of them remain good.
 * Tree edits only relink pointers between parent, siblings and children, and the walk functions go
 * through the tree without recursion.
 */
#include "privacy/html/html_node.h"

#include <algorithm>
#include <mutex>
#include <type_traits>

namespace tolvex {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must be equal.
bool equalsCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The white space of HTML. U+00A0 is not part of it, so CollapsedText keeps it.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The blocks of documents gone, kept for the documents parsed next: fresh memory for every document
// would have its pages faulted in anew, which costs as much as a tenth of a parse. Shared by all threads
// and never more than kPooledBytes; the largest blocks are let go first.
class BlockPool {
public:
    static constexpr std::size_t kPooledBytes = 4 * 1024 * 1024;

    // Never destroyed, so that an arena going at exit still finds it.
    static BlockPool& shared() {
        static BlockPool* const pool = new BlockPool();
        return *pool;
    }

    // A kept block of at least `size` bytes, the smallest there is; none when no block is that large.
    HtmlNode::Arena::Block take(std::size_t size) {
        const std::lock_guard hold(lock_);
        auto best = blocks_.end();
        for (auto block = blocks_.begin(); block != blocks_.end(); ++block)
            if (block->size >= size && (best == blocks_.end() || block->size < best->size))
                best = block;
        // The empty block has null memory, which is how newBlock() knows to allocate.
        if (best == blocks_.end())
            return {};
        HtmlNode::Arena::Block taken = std::move(*best);
        blocks_.erase(best);
        bytes_ -= taken.size;
        return taken;
    }

    // Keeps what fits of `blocks`, smallest first, and frees the rest.
    void give(std::vector<HtmlNode::Arena::Block> blocks) {
        // Sorted before the lock is taken, to hold it briefly.
        std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
        const std::lock_guard hold(lock_);
        for (HtmlNode::Arena::Block& block : blocks) {
            // The blocks after this one are at least as large, so none of them fits either. With 3
            // MiB kept, blocks of 256 KiB, 512 KiB and 1 MiB bring it to 3.75 MiB, and the last is
            // freed with the vector.
            if (bytes_ + block.size > kPooledBytes)
                break;
            bytes_ += block.size;
            blocks_.push_back(std::move(block));
        }
    }

private:
    std::mutex lock_;
    std::vector<HtmlNode::Arena::Block> blocks_;
    std::size_t bytes_ = 0;
};

} // namespace

// The arena runs no node destructors, so a member that owns memory, such as a std::string, would
// leak.
static_assert(std::is_trivially_destructible_v<HtmlNode>, "nodes go with their arena's memory");

HtmlNode::Arena::~Arena() {
    BlockPool::shared().give(std::move(pooledBlocks_));
}

// May return more than size bytes, so callers go by the block's own size. The memory is not
// cleared and can hold bytes of an earlier document.
HtmlNode::Arena::Block HtmlNode::Arena::newBlock(std::size_t size) {
    if (Block kept = BlockPool::shared().take(size); kept.memory)
        return kept;
    return {std::make_unique_for_overwrite<char[]>(size), size};
}

HtmlNode::StoredAttribute* HtmlNode::Arena::createAttributes(std::size_t count) {
    if (count == 0)
        return nullptr;
    // Asking for at least the size set by reuseSlotsOf() puts a short run in the size class of the
    // parser's attributes, whose released slots it can then take. The entries are not initialised;
    // the caller fills them.
    void* run = allocate(std::max(count * sizeof(StoredAttribute), attributeRunSize_));
    return static_cast<StoredAttribute*>(run);
}

// allocate() looks only in the free list of the class asked for, so the copies must ask for as
// much as the parse nodes did to get their slots.
void HtmlNode::Arena::reuseSlotsOf(std::size_t nodeSize, std::size_t attributeSize) {
    nodeSize_ = std::max(sizeof(HtmlNode), nodeSize);
    attributeRunSize_ = attributeSize;
}

// A slot starts with a header holding its size class, and the caller gets the memory behind it.
// That is how release() finds the free list without being told a size.
void* HtmlNode::Arena::allocate(std::size_t size) {
    constexpr std::size_t header = sizeof(std::size_t);
    const std::size_t needed = size + header;
    // Large requests get an allocation of their own. Their header holds classCount, which is no
    // index of a free list.
    if (needed > largeLimit) {
        largeAllocations_.push_back(std::make_unique_for_overwrite<char[]>(needed));
        char* slot = largeAllocations_.back().get();
        *reinterpret_cast<std::size_t*>(slot) = classCount;
        return slot + header;
    }
    // Rounds up to a multiple of 16. With a header of 8 bytes, a request for 40 needs 48 and gets
    // class 2; one for 41 needs 49, gets a slot of 64 and class 3.
    std::size_t slotSize = (needed + 15) & ~std::size_t(15);
    std::size_t sizeClass = slotSize / 16 - 1;
    // Above smallLimit the slot sizes double, so few classes cover the range. A need of three
    // times smallLimit gets a slot of four times smallLimit, in class smallLimit / 16 + 1.
    if (slotSize > smallLimit) {
        slotSize = 2 * smallLimit;
        sizeClass = smallLimit / 16;
        while (slotSize < needed) {
            slotSize *= 2;
            ++sizeClass;
        }
    }
    // Takes the head of the list; the next link lies in the first bytes of the free memory. The
    // header still holds the class from when the slot was cut.
    if (void* reused = freeSlots_[sizeClass]) {
        freeSlots_[sizeClass] = *static_cast<void**>(reused);
        return reused;
    }
    if (parserLeft_ < slotSize) {
        // Blocks grow with the document, so that a short one stays small and a long one takes few.
        const std::size_t blockSize =
            std::max(largeLimit, std::min<std::size_t>(16 * largeLimit, parserBlockCount_ * 2 * largeLimit));
        // Sizes run 1, 2, 4, 6 times largeLimit and so on, up to 16 times from the ninth block.
        // What was left of the block before is not used again.
        pooledBlocks_.push_back(newBlock(blockSize));
        // Counted apart, as pooledBlocks_ also holds the text blocks of store().
        ++parserBlockCount_;
        parserFree_ = pooledBlocks_.back().memory.get();
        parserLeft_ = pooledBlocks_.back().size;
    }
    char* slot = parserFree_;
    parserFree_ += slotSize;
    parserLeft_ -= slotSize;
    *reinterpret_cast<std::size_t*>(slot) = sizeClass;
    return slot + header;
}

// Takes memory from this arena's allocate() only, as a text from store() has no header. Releasing
// a slot twice would put it in the list twice and hand it to two owners. Null is ignored.
void HtmlNode::Arena::release(void* memory) {
    if (!memory)
        return;
    char* slot = static_cast<char*>(memory) - sizeof(std::size_t);
    const std::size_t sizeClass = *reinterpret_cast<const std::size_t*>(slot);
    if (sizeClass == classCount) {
        const auto found =
            std::find_if(largeAllocations_.begin(), largeAllocations_.end(),
                         [&](const std::unique_ptr<char[]>& block) { return block.get() == slot; });
        if (found != largeAllocations_.end()) {
            // The order of the large allocations does not matter, so the last one fills the gap.
            std::swap(*found, largeAllocations_.back());
            largeAllocations_.pop_back();
        }
        return;
    }
    *static_cast<void**>(memory) = freeSlots_[sizeClass];
    freeSlots_[sizeClass] = memory;
}

// The view returned is not null-terminated and lasts until the arena goes. Single texts cannot be
// given back, so setting a value again and again grows the arena.
std::string_view HtmlNode::Arena::store(std::string_view text) {
    constexpr std::size_t kBlockSize = 64 * 1024;
    if (text.empty()) {
        return {};
    }
    if (text.size() > kBlockSize / 4) {
        // Large texts get a block of their own, so that no block is left mostly empty.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        char* copy = blocks_.back().get();
        std::copy(text.begin(), text.end(), copy);
        return {copy, text.size()};
    }
    // At most 16 KiB less one byte of the old block is lost here, since longer texts were handled
    // above.
    if (left_ < text.size()) {
        pooledBlocks_.push_back(newBlock(kBlockSize));
        free_ = pooledBlocks_.back().memory.get();
        left_ = pooledBlocks_.back().size;
    }
    char* copy = free_;
    std::copy(text.begin(), text.end(), copy);
    free_ += text.size();
    left_ -= text.size();
    return {copy, text.size()};
}

std::vector<HtmlAttribute> HtmlNode::attributes() const {
    std::vector<HtmlAttribute> copy;
    copy.reserve(attributeCount_);
    for (std::uint32_t i = 0; i < attributeCount_; ++i) {
        const StoredAttribute& attribute = attributes_[i];
        copy.push_back({std::string(attribute.name), std::string(attribute.value)});
    }
    return copy;
}

// Makes no copy and does not check index, which must be below attributeCount().
std::pair<std::string_view, std::string_view> HtmlNode::attributeAt(std::size_t index) const {
    const StoredAttribute& attribute = attributes_[index];
    return {attribute.name, attribute.value};
}

bool HtmlNode::hasAttribute(std::string_view name) const {
    for (std::uint32_t i = 0; i < attributeCount_; ++i)
        if (equalsCaseless(attributes_[i].name, name))
            return true;
    return false;
}

std::optional<std::string> HtmlNode::attribute(std::string_view name) const {
    const std::optional<std::string_view> value = attributeValue(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// The first match wins. An attribute without a value gives an empty view, unlike a missing one,
// which gives none.
std::optional<std::string_view> HtmlNode::attributeValue(std::string_view name) const {
    for (std::uint32_t i = 0; i < attributeCount_; ++i) {
        const StoredAttribute& attribute = attributes_[i];
        if (equalsCaseless(attribute.name, name))
            return attribute.value;
    }
    return std::nullopt;
}

// Replacing keeps the attribute's place and the spelling of its name; a new one goes to the end
// with its name as given.
void HtmlNode::setAttribute(std::string_view name, std::string value) {
    for (std::uint32_t i = 0; i < attributeCount_; ++i) {
        if (equalsCaseless(attributes_[i].name, name)) {
            attributes_[i].value = arena_->store(value);
            return;
        }
    }
    // The run moves to one a place longer.
    StoredAttribute* run = arena_->createAttributes(attributeCount_ + 1);
    // The entries are copied before the old run is released, as release() writes its link over the
    // first one.
    std::copy(attributes_, attributes_ + attributeCount_, run);
    run[attributeCount_] = {arena_->store(name), arena_->store(value)};
    if (attributes_)
        arena_->release(attributes_);
    attributes_ = run;
    ++attributeCount_;
}

// Closes the gaps in place and keeps the order: removing alt from src, alt, width moves width from
// index 2 to 1. The run keeps its size.
void HtmlNode::removeAttribute(std::string_view name) {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < attributeCount_; ++i) {
        const StoredAttribute attribute = attributes_[i];
        if (!equalsCaseless(attribute.name, name))
            attributes_[kept++] = attribute;
    }
    attributeCount_ = kept;
}

// In an element, text_ holds the tag name, so this would rename it.
void HtmlNode::setData(std::string_view data) {
    text_ = arena_->store(data);
}

std::vector<HtmlNode*> HtmlNode::childNodes() const {
    std::vector<HtmlNode*> children;
    for (HtmlNode* child = firstChild_; child; child = child->next_)
        children.push_back(child);
    return children;
}

// Gives the next node in document order, or null when the walk leaves scope. A node without
// children that is itself scope gives null at once.
HtmlNode* HtmlNode::nextInTree(const HtmlNode* scope) const {
    if (firstChild_)
        return firstChild_;
    return nextSkippingChildren(scope);
}

// Goes by next_ and parent_, which remove() clears, so a caller that removes nodes must fetch the
// next one first.
HtmlNode* HtmlNode::nextSkippingChildren(const HtmlNode* scope) const {
    const HtmlNode* node = this;
    while (node && node != scope) {
        if (node->next_)
            return node->next_;
        node = node->parent_;
    }
    return nullptr;
}

// Unlinks the node together with its subtree; the memory stays, so it can be appended again. A
// detached node is left as it is, which lets appendChild() call this on new nodes.
void HtmlNode::remove() {
    if (!parent_)
        return;
    if (previous_)
        previous_->next_ = next_;
    else
        parent_->firstChild_ = next_;
    if (next_)
        next_->previous_ = previous_;
    else
        parent_->lastChild_ = previous_;
    parent_ = nullptr;
    next_ = nullptr;
    previous_ = nullptr;
}

void HtmlNode::unwrap() {
    if (!parent_)
        return;
    HtmlNode* parent = parent_;
    // Saved first, as remove() clears next_.
    HtmlNode* after = next_;
    remove();
    // Splice the children in where the element stood.
    for (HtmlNode* child = firstChild_; child; child = child->next_)
        child->parent_ = parent;
    if (!firstChild_)
        return;
    HtmlNode* first = firstChild_;
    HtmlNode* last = lastChild_;
    firstChild_ = nullptr;
    lastChild_ = nullptr;
    // Read after remove(), so it is the node that stood before the element. Unwrapping an element
    // with children x and y between a and b gives before a and after b, and the list a, x, y, b.
    HtmlNode* before = after ? after->previous_ : parent->lastChild_;
    first->previous_ = before;
    last->next_ = after;
    if (before)
        before->next_ = first;
    else
        parent->firstChild_ = first;
    if (after)
        after->previous_ = last;
    else
        parent->lastChild_ = last;
}

// Moves a child that already has a parent. The removal comes first, because a child that is
// already the last one here would otherwise be linked to itself. The child must come from the same
// document and must not be this node or one above it.
void HtmlNode::appendChild(HtmlNode* child) {
    child->remove();
    child->parent_ = this;
    child->previous_ = lastChild_;
    if (lastChild_)
        lastChild_->next_ = child;
    else
        firstChild_ = child;
    lastChild_ = child;
}

// The new element takes its parent's namespace. The name is stored as given and should be in lower
// case, as other code compares names exactly.
HtmlNode* HtmlNode::appendElement(std::string_view tagName) {
    HtmlNode* element = arena_->create(Kind::element);
    element->text_ = arena_->store(tagName);
    element->namespace_ = namespace_;
    appendChild(element);
    return element;
}

void HtmlNode::appendText(std::string_view text) {
    HtmlNode* node = arena_->create(Kind::text);
    node->text_ = arena_->store(text);
    appendChild(node);
}

// The old children are only detached, so text may be a view of one of them. An empty text still
// leaves one empty text node.
void HtmlNode::setText(std::string_view text) {
    while (firstChild_)
        firstChild_->remove();
    appendText(text);
}

void CollapsedText::add(std::string_view data) {
    // Each run of other characters is appended whole.
    std::size_t at = 0;
    while (at < data.size()) {
        if (isAsciiSpace(data[at])) {
            // Noted here and written only before the next run, so space at the start and end is
            // dropped. The flag lasts between calls: adding "a " and then "b" gives "a b".
            pendingSpace_ = !out_.empty();
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < data.size() && !isAsciiSpace(data[end]))
            ++end;
        if (pendingSpace_)
            out_ += ' ';
        pendingSpace_ = false;
        out_.append(data.substr(at, end - at));
        at = end;
    }
}

// The kind is tested because text_ also holds tag names and comments. Called on a text node, this
// gives its own text.
std::string HtmlNode::text() const {
    CollapsedText out;
    if (kind_ == Kind::text)
        out.add(text_);
    for (const HtmlNode* node = firstChild_; node; node = node->nextInTree(this))
        if (node->kind_ == Kind::text)
            out.add(node->text_);
    return out.take();
}

} // namespace tolvex
