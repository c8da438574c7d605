/*
 * Writes the tree as HTML text in one loop that goes down by first child, across by next sibling
 * and up by parent, so that deep nesting costs no call stack. Start tags are written on the way
 * down and the end tags of elements with children on the way up; text is escaped or, inside
 * raw-text elements, checked and copied. The helpers append to one string owned by serialize(), so
 * an exception from a check discards what was written so far.
 */
#include <string>
#include <string_view>

#include "privacy/html/html_document.h"
#include "privacy/html/html_parse_error.h"

namespace tolvex {

namespace {

// Whether `name` is one of `names`; the lists are short, so a scan beats hashing.
template <std::size_t N> bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names)
        if (candidate.size() == name.size() && candidate == name)
            return true;
    return false;
}

// Void elements get no end tag, and serialize() does not go into their children. The namespace
// counts: a foreign element named link is written with its content.
bool isVoid(const HtmlNode& element) {
    static constexpr std::string_view names[]{"area",  "base",  "basefont", "bgsound", "br",    "col",
                                              "embed", "frame", "hr",       "img",     "input", "keygen",
                                              "link",  "meta",  "param",    "source",  "track", "wbr"};
    return element.elementNamespace() == HtmlNode::Namespace::html && isOneOf(element.tagName(), names);
}

// A parser decodes no character references in style or script, so escaping their text would change
// it. The elements title and textarea are not listed because references are decoded there. A null
// parent gives false.
bool holdsRawText(const HtmlNode* parent) {
    static constexpr std::string_view names[]{"style",   "script",   "xmp",       "iframe",
                                              "noembed", "noframes", "plaintext", "noscript"};
    return parent && parent->isElement() && parent->elementNamespace() == HtmlNode::Namespace::html &&
           isOneOf(parent->tagName(), names);
}

// Lowers the ASCII letters of text only, so needle must be in lower case already: text xAB holds
// needle ab at offset 1.
bool containsCaseless(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size())
        return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            match = c == needle[j];
        }
        if (match)
            return true;
    }
    return false;
}

// An attribute name that reads back as the same one attribute.
bool isWritableAttributeName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name) {
        switch (c) {
        // White space, a slash or a closing bracket ends a name when the tag is read, and an
        // equals sign leads on to the value, so a name holding one would come back as something
        // else. NUL would come back as U+FFFD.
        case ' ':
        case '\t':
        case '\n':
        case '\f':
        case '\r':
        case '/':
        case '>':
        case '"':
        case '\'':
        case '<':
        case '=':
        case '\0':
            return false;
        default:
            break;
        }
    }
    return true;
}

// The bytes that may start a character reference: "&", "<", ">", the lead byte of U+00A0, and '"' in
// attribute values only.
struct EscapeTable {
    bool text[256] = {};
    bool attribute[256] = {};
    constexpr EscapeTable() {
        // 0xC2 leads all of U+0080 to U+00BF, so its mark only makes appendEscaped() look at the
        // next byte.
        for (const unsigned char c : {0x26, 0x3C, 0x3E, 0xC2}) // & < > and the lead byte
            text[c] = attribute[c] = true;
        attribute[static_cast<unsigned char>('"')] = true;
    }
};

void appendEscaped(std::string& out, std::string_view text, bool inAttribute) {
    static constexpr EscapeTable table;
    const bool* special = inAttribute ? table.attribute : table.text;
    // Runs of characters that need no reference are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast keeps the index within 0 to 255; where char is signed, the bytes of non-ASCII
        // text are negative.
        if (!special[static_cast<unsigned char>(c)])
            continue;
        std::string_view reference;
        std::size_t length = 1;
        switch (c) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        default: // the lead byte of U+00A0
            if (i + 1 < text.size() && text[i + 1] == '\xA0') {
                reference = "&nbsp;";
                length = 2;
            }
            break;
        }
        // When 0xC2 leads another character, as in C2 A9, run stays where it was, so the byte goes
        // out with the rest of its run.
        if (reference.empty())
            continue;
        // For a&b, index 1 writes the run a and then the reference, and run becomes 2, so that the
        // last append adds b.
        out.append(text.substr(run, i - run));
        out += reference;
        i += length - 1;
        run = i + 1;
    }
    out.append(text.substr(run));
}

void appendStartTag(std::string& out, const HtmlNode& element) {
    out += '<';
    out += element.tagName();
    for (std::size_t i = 0; i < element.attributeCount(); ++i) {
        const auto [name, value] = element.attributeAt(i);
        // An attribute whose name would not read back is left out; it does not fail the document.
        if (!isWritableAttributeName(name))
            continue;
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    // Self-closing works for foreign elements only: on an HTML element the parser ignores the
    // slash. appendEndTag() makes the same test and must stay in step, or an element would be
    // closed twice or not at all.
    const bool foreign = element.elementNamespace() != HtmlNode::Namespace::html;
    if (foreign && !element.firstChild()) {
        out += "/>";
        return;
    }
    out += '>';
    static constexpr std::string_view newlineEaters[]{"pre", "textarea", "listing"};
    const HtmlNode* first = element.firstChild();
    // A parser drops one newline right after these start tags, so a text that begins with a
    // newline gets another in front: it is written with two and reads back with one.
    if (!foreign && isOneOf(element.tagName(), newlineEaters) && first &&
        first->kind() == HtmlNode::Kind::text && !first->data().empty() && first->data()[0] == '\n')
        out += '\n';
}

void appendEndTag(std::string& out, const HtmlNode& element) {
    if (isVoid(element))
        return;
    if (element.elementNamespace() != HtmlNode::Namespace::html && !element.firstChild())
        return;
    out += "</";
    out += element.tagName();
    out += '>';
}

// Expects a parent for which holdsRawText() is true. Nothing can be escaped here, so text that
// would close the element is refused. The search leaves out the closing bracket, so a longer name
// that begins with the tag's name is refused too. In a script, a comment opening can lead the
// parser into a state where the end tag no longer ends the element.
void appendRawText(std::string& out, const HtmlNode& text) {
    const HtmlNode& parent = *text.parent();
    const std::string_view data = text.data();
    if (containsCaseless(data, "</" + std::string(parent.tagName())) ||
        (parent.tagName() == "script" && data.find("<!--") != std::string::npos))
        throw HtmlParseError("The message's HTML holds a <" + std::string(parent.tagName()) +
                             "> text that would end early; it cannot be shown safely.");
    out += data;
}

// Comments have no escapes either, so the data is refused, not altered. Data that begins with a
// closing bracket would end the comment at once, as the dashes of the opening count towards its
// end.
void appendComment(std::string& out, const HtmlNode& comment) {
    const std::string_view data = comment.data();
    if (data.find("-->") != std::string::npos || data.find("--!>") != std::string::npos ||
        data.starts_with(">") || data.starts_with("->") || data.find("<!--") != std::string::npos ||
        (!data.empty() && data.back() == '-'))
        throw HtmlParseError(
            "The message's HTML holds a comment that would end early; it cannot be shown safely.");
    out += "<!--";
    out += data;
    out += "-->";
}

// Writes the name alone, cut down to ASCII letters and digits so that it cannot close the tag
// early. An empty name gives a bare doctype.
void appendDoctype(std::string& out, const HtmlNode& doctype) {
    out += "<!DOCTYPE";
    std::string name;
    for (char c : doctype.data())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
    if (!name.empty())
        out += " " + name;
    out += '>';
}

} // namespace

std::string HtmlDocument::serialize() const {
    std::string out;
    // Room for an eighth more than the source, so 9000 bytes for 8000. It is only a hint; the
    // string still grows when escapes need more.
    out.reserve(sourceSize_ + sourceSize_ / 8);
    HtmlNode* node = root_->firstChild();
    while (node) {
        bool descend = false;
        switch (node->kind()) {
        case HtmlNode::Kind::element:
            appendStartTag(out, *node);
            if (isVoid(*node))
                break;
            // With children, the end tag is left to the climb below; without, it is due here, as
            // the climb closes only the parents it reaches.
            if (node->firstChild())
                descend = true;
            else
                appendEndTag(out, *node);
            break;
        case HtmlNode::Kind::text:
            if (holdsRawText(node->parent()))
                appendRawText(out, *node);
            else
                appendEscaped(out, node->data(), false);
            break;
        case HtmlNode::Kind::comment:
            appendComment(out, *node);
            break;
        case HtmlNode::Kind::doctype:
            appendDoctype(out, *node);
            break;
        case HtmlNode::Kind::document:
            break;
        }
        if (descend) {
            node = node->firstChild();
            continue;
        }
        // Climbs until a node has a next sibling, closing the parents on the way. From a text
        // alone in a p that is alone in a div, it closes the p, then the div, and stops at the
        // root, which has no tag; the walk is then over.
        while (node && node != root_ && !node->nextSibling()) {
            node = node->parent();
            if (node && node != root_)
                appendEndTag(out, *node);
        }
        node = (node && node != root_) ? node->nextSibling() : nullptr;
    }
    return out;
}

} // namespace tolvex
