#include "privacy/html/html_node.h"

#include <algorithm>

namespace tolvex {

namespace {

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

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

bool HtmlNode::hasAttribute(std::string_view name) const {
    return std::any_of(attributes_.begin(), attributes_.end(),
                       [&](const HtmlAttribute& attribute) { return equalsCaseless(attribute.name, name); });
}

std::optional<std::string> HtmlNode::attribute(std::string_view name) const {
    for (const HtmlAttribute& attribute : attributes_)
        if (equalsCaseless(attribute.name, name))
            return attribute.value;
    return std::nullopt;
}

void HtmlNode::setAttribute(std::string_view name, std::string value) {
    for (HtmlAttribute& attribute : attributes_) {
        if (equalsCaseless(attribute.name, name)) {
            attribute.value = std::move(value);
            return;
        }
    }
    attributes_.push_back({std::string(name), std::move(value)});
}

void HtmlNode::removeAttribute(std::string_view name) {
    attributes_.erase(
        std::remove_if(attributes_.begin(), attributes_.end(),
                       [&](const HtmlAttribute& attribute) { return equalsCaseless(attribute.name, name); }),
        attributes_.end());
}

std::vector<HtmlNode*> HtmlNode::childNodes() const {
    std::vector<HtmlNode*> children;
    for (HtmlNode* child = firstChild_; child; child = child->next_)
        children.push_back(child);
    return children;
}

HtmlNode* HtmlNode::nextInTree(const HtmlNode* scope) const {
    if (firstChild_)
        return firstChild_;
    return nextSkippingChildren(scope);
}

HtmlNode* HtmlNode::nextSkippingChildren(const HtmlNode* scope) const {
    const HtmlNode* node = this;
    while (node && node != scope) {
        if (node->next_)
            return node->next_;
        node = node->parent_;
    }
    return nullptr;
}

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

HtmlNode* HtmlNode::appendElement(std::string_view tagName) {
    HtmlNode* element = arena_->create(Kind::element);
    element->name_ = std::string(tagName);
    element->namespace_ = namespace_;
    appendChild(element);
    return element;
}

void HtmlNode::appendText(std::string text) {
    HtmlNode* node = arena_->create(Kind::text);
    node->data_ = std::move(text);
    appendChild(node);
}

void HtmlNode::setText(std::string text) {
    while (firstChild_)
        firstChild_->remove();
    appendText(std::move(text));
}

std::string HtmlNode::text() const {
    std::string out;
    bool pendingSpace = false;
    auto add = [&](const std::string& data) {
        for (char c : data) {
            if (isAsciiSpace(c)) {
                pendingSpace = !out.empty();
                continue;
            }
            if (pendingSpace)
                out += ' ';
            pendingSpace = false;
            out += c;
        }
    };
    if (kind_ == Kind::text)
        add(data_);
    for (const HtmlNode* node = firstChild_; node; node = node->nextInTree(this))
        if (node->kind_ == Kind::text)
            add(node->data_);
    return out;
}

} // namespace tolvex
