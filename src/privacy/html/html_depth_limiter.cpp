/*
 * Leaves start tags out of HTML text where the elements open at that point would nest deeper than
 * maxDepth, and keeps the rest as it stands. limitIfNeeded walks the text, reads each tag with
 * readTag and tracks open elements in an Estimate, a simplified form of the HTML5 parser's stack.
 * flagsOf turns the name lists into bits that decide what a tag opens or closes. Where the reading
 * is unsure, elements are counted but not closed, so doubt raises the estimate rather than lowers
 * it. Names are compared in lower case, as readTag yields them.
 */
#include "privacy/html/html_depth_limiter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ascii_text.h"

namespace tolvex {

namespace {

using NameSet = std::unordered_set<std::string_view>;

// Names that never go on the stack. Besides the true void elements these include html, head and
// body, which an HTML5 parser creates by itself, so that a tag for them adds no level, and image,
// which it turns into img.
const NameSet& voidElements() {
    static const NameSet names{"area",  "base",  "basefont", "bgsound", "br",   "col",  "embed", "hr",
                               "img",   "image", "input",    "keygen",  "link", "meta", "param", "source",
                               "track", "wbr",   "frame",    "html",    "head", "body"};
    return names;
}

// Their content is text up to the matching end tag, so limitIfNeeded opens a region after them.
// noscript is text only where scripting is on, and title is ordinary markup inside svg; counting
// start tags within the region covers both readings.
const NameSet& rawTextElements() {
    static const NameSet names{"script",   "style",    "xmp",   "iframe",  "noembed",
                               "noframes", "noscript", "title", "textarea"};
    return names;
}

// In HTML5 a misnested end tag of these runs the adoption agency algorithm, which can rebuild
// elements; closeByEndTag does not follow it and pops such a name just when it is on top.
const NameSet& formattingElements() {
    static const NameSet names{"a",    "b", "big",   "code",   "em",     "font", "i",
                               "nobr", "s", "small", "strike", "strong", "tt",   "u"};
    return names;
}

const NameSet& blockEndElements() {
    static const NameSet names{
        "address", "article", "aside", "blockquote", "button",     "center", "details", "dialog",
        "dir",     "div",     "dl",    "fieldset",   "figcaption", "figure", "footer",  "header",
        "hgroup",  "listing", "main",  "menu",       "nav",        "ol",     "pre",     "search",
        "section", "summary", "ul",    "p",          "li",         "dd",     "dt",      "h1",
        "h2",      "h3",      "h4",    "h5",         "h6",         "applet", "marquee", "object"};
    return names;
}

const NameSet& tableElements() {
    static const NameSet names{"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"};
    return names;
}

// A block's end tag does not reach through these: in a div holding a table cell, a div end tag
// inside the cell leaves the outer div open.
const NameSet& scopeBoundaries() {
    static const NameSet names{
        "applet", "caption",       "html", "table", "td", "th", "marquee", "object", "template",      "svg",
        "math",   "foreignobject", "desc", "mi",    "mo", "mn", "ms",      "mtext",  "annotation-xml"};
    return names;
}

// These stop the end tag of an ordinary element such as span: with span, div open, a span end tag
// closes nothing; with span, b open, it closes both.
const NameSet& specialElements() {
    static const NameSet names{"address",
                               "applet",
                               "area",
                               "article",
                               "aside",
                               "base",
                               "basefont",
                               "bgsound",
                               "blockquote",
                               "body",
                               "br",
                               "button",
                               "caption",
                               "center",
                               "col",
                               "colgroup",
                               "dd",
                               "details",
                               "dir",
                               "div",
                               "dl",
                               "dt",
                               "embed",
                               "fieldset",
                               "figcaption",
                               "figure",
                               "footer",
                               "form",
                               "frame",
                               "frameset",
                               "h1",
                               "h2",
                               "h3",
                               "h4",
                               "h5",
                               "h6",
                               "head",
                               "header",
                               "hgroup",
                               "hr",
                               "html",
                               "iframe",
                               "img",
                               "input",
                               "keygen",
                               "li",
                               "link",
                               "listing",
                               "main",
                               "marquee",
                               "menu",
                               "meta",
                               "nav",
                               "noembed",
                               "noframes",
                               "noscript",
                               "object",
                               "ol",
                               "p",
                               "param",
                               "plaintext",
                               "pre",
                               "script",
                               "search",
                               "section",
                               "select",
                               "source",
                               "style",
                               "summary",
                               "table",
                               "tbody",
                               "td",
                               "template",
                               "textarea",
                               "tfoot",
                               "th",
                               "thead",
                               "title",
                               "tr",
                               "track",
                               "ul",
                               "wbr",
                               "xmp",
                               "svg",
                               "math",
                               "foreignobject",
                               "desc",
                               "mi",
                               "mo",
                               "mn",
                               "ms",
                               "mtext",
                               "annotation-xml"};
    return names;
}

const NameSet& closesParagraph() {
    static const NameSet names{
        "address", "article", "aside",     "blockquote", "center", "details", "dialog",  "dir",
        "div",     "dl",      "fieldset",  "figcaption", "figure", "footer",  "header",  "hgroup",
        "main",    "menu",    "nav",       "ol",         "p",      "search",  "section", "summary",
        "ul",      "h1",      "h2",        "h3",         "h4",     "h5",      "h6",      "pre",
        "listing", "form",    "plaintext", "li",         "dd",     "dt",      "hr",      "xmp"};
    return names;
}

// Start tags that leave foreign (SVG, MathML) content.
const NameSet& foreignBreakouts() {
    static const NameSet names{
        "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
        "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
        "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
        "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
        "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"};
    return names;
}

// Inside these elements foreign content goes back to HTML rules, where the slash of a self-closing
// tag is ignored. foreignobject is in lower case because tag names are lowercased before the
// lookup.
const NameSet& integrationPoints() {
    static const NameSet names{"foreignobject", "desc", "title", "annotation-xml", "mi", "mo", "mn", "ms",
                               "mtext"};
    return names;
}

// What the lists above say of one name, as bits, so that a tag's name is looked up once.
enum NameFlag : std::uint32_t {
    voidFlag = 1 << 0,
    rawTextFlag = 1 << 1,
    formattingFlag = 1 << 2,
    blockEndFlag = 1 << 3,
    tableFlag = 1 << 4,
    scopeBoundaryFlag = 1 << 5,
    specialFlag = 1 << 6,
    closesParagraphFlag = 1 << 7,
    foreignBreakoutFlag = 1 << 8,
    integrationPointFlag = 1 << 9,
    tableScopeFlag = 1 << 10,    // html, table, template
    buttonScopeFlag = 1 << 11,   // the scope boundaries and button
    listItemScopeFlag = 1 << 12, // the scope boundaries, ol and ul
    closesOthersFlag = 1 << 13,  // the start tags that close open elements (p and headings aside)
};

// The map is built once, at the first call; its keys are views of string literals, which outlive
// the sets. A name in several lists carries the bits of each: td gets the table, special and
// closes-others bits and the scope bits other than tableScopeFlag. An unlisted name gives 0.
std::uint32_t flagsOf(std::string_view name) {
    static const std::unordered_map<std::string_view, std::uint32_t> flags = [] {
        std::unordered_map<std::string_view, std::uint32_t> table;
        const auto mark = [&](const NameSet& names, std::uint32_t flag) {
            for (const std::string_view entry : names)
                table[entry] |= flag;
        };
        mark(voidElements(), voidFlag);
        mark(rawTextElements(), rawTextFlag);
        mark(formattingElements(), formattingFlag);
        mark(blockEndElements(), blockEndFlag);
        mark(tableElements(), tableFlag);
        mark(scopeBoundaries(), scopeBoundaryFlag | buttonScopeFlag | listItemScopeFlag);
        mark(specialElements(), specialFlag);
        mark(closesParagraph(), closesParagraphFlag);
        mark(foreignBreakouts(), foreignBreakoutFlag);
        mark(integrationPoints(), integrationPointFlag);
        mark(NameSet{"html", "table", "template"}, tableScopeFlag);
        mark(NameSet{"button"}, buttonScopeFlag);
        mark(NameSet{"ol", "ul"}, listItemScopeFlag);
        mark(NameSet{"li", "dd", "dt", "td", "th", "tr", "tbody", "thead", "tfoot", "option", "optgroup", "a",
                     "button", "table", "nobr"},
             closesOthersFlag);
        return table;
    }();
    const auto found = flags.find(name);
    return found == flags.end() ? 0 : found->second;
}

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isTagSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
struct Tag {
    std::string name;
    std::size_t end = 0; // one past the closing ">", or the text's length when it never closes
    bool selfClosing = false;
    bool closed = false;
};

// Reads a tag from the "<" (start tag) or "</" (end tag) at `pos`, the way the HTML5 tokenizer does.
Tag readTag(std::string_view html, std::size_t pos) {
    // The caller must have found a letter as the name's first character, so html[pos + 1] exists.
    Tag tag;
    std::size_t i = pos + (html[pos + 1] == '/' ? 2 : 1);
    while (i < html.size() && !isTagSpace(html[i]) && html[i] != '/' && html[i] != '>')
        tag.name += lowercasedASCII(html[i++]);
    while (i < html.size()) {
        const char c = html[i];
        if (c == '>') {
            tag.closed = true;
            tag.end = i + 1;
            return tag;
        }
        if (c == '/') {
            tag.selfClosing = i + 1 < html.size() && html[i + 1] == '>';
            ++i;
            continue;
        }
        if (isTagSpace(c)) {
            ++i;
            continue;
        }
        // An attribute name: its first character may be "=".
        ++i;
        while (i < html.size() && !isTagSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=')
            ++i;
        while (i < html.size() && isTagSpace(html[i]))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isTagSpace(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                // A quoted value may hold a closing bracket, which must not end the tag. Without
                // the second quote the rest of the text belongs to the tag, and it stays unclosed.
                const std::size_t close = html.find(html[i], i + 1);
                i = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                // An unquoted value takes in a slash: in a tag that ends with href=x/ the slash is
                // part of the value and the tag is not self-closing.
                while (i < html.size() && !isTagSpace(html[i]) && html[i] != '>')
                    ++i;
            }
        }
        tag.selfClosing = false;
    }
    tag.end = html.size();
    return tag;
}

bool startsWithCaseless(std::string_view text, std::size_t pos, std::string_view prefix) {
    if (text.size() - pos < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowercasedASCII(text[pos + i]) != prefix[i])
            return false;
    return true;
}

// The elements taken to be open, outermost first. counts_ and foreignCount_ mirror stack_, so push
// and pop must stay the only places that change the three.
class Estimate {
public:
    std::size_t depth() const { return stack_.size(); }
    const std::string* top() const { return stack_.empty() ? nullptr : &stack_.back().name; }
    bool topIs(std::string_view name) const { return !stack_.empty() && stack_.back().name == name; }
    bool topIn(std::uint32_t flags) const { return !stack_.empty() && (stack_.back().flags & flags) != 0; }

    void push(const std::string& name, std::uint32_t flags) {
        stack_.push_back({name, flags});
        ++counts_[name];
        if (name == "svg" || name == "math") {
            ++foreignCount_;
            foreignValid_ = true;
        }
    }
    void pop() {
        const Entry& entry = stack_.back();
        --counts_.find(entry.name)->second;
        if (entry.name == "svg" || entry.name == "math")
            --foreignCount_;
        stack_.pop_back();
    }
    void popIf(std::string_view name) {
        if (topIs(name))
            pop();
    }
    bool contains(const std::string& name) const {
        const auto found = counts_.find(name);
        return found != counts_.end() && found->second != 0;
    }
    bool inForeign() const { return foreignValid_ && foreignCount_ != 0; }
    // The svg and math entries stay on the stack and still count toward the depth; only the
    // handling of self-closing tags changes, until the next svg or math pushed sets the flag
    // again.
    void leaveForeign() { foreignValid_ = false; }

    // Pops to the topmost `name` when no element above it has one of the `stoppers` flags.
    void popTo(const std::string& name, std::uint32_t stoppers) {
        // Answers an end tag without a partner at once; otherwise it could walk the whole stack
        // for nothing.
        if (!contains(name))
            return;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            const Entry& entry = stack_[i];
            // The name is compared before the stoppers, so an element that is itself a boundary
            // can be closed: with table, td, div open, a table end tag passes div and td and pops
            // all three.
            if (entry.name == name) {
                while (stack_.size() > i)
                    pop();
                return;
            }
            if (entry.flags & stoppers)
                return;
        }
    }

private:
    struct Entry {
        std::string name;
        std::uint32_t flags;
    };
    std::vector<Entry> stack_;
    // How many of each name are open; a name stays with zero once it has been seen.
    std::unordered_map<std::string, std::size_t> counts_;
    std::size_t foreignCount_ = 0; // open svg and math elements
    bool foreignValid_ = false;
};

// Pops what a start tag ends without an end tag, looking at the top alone, so an element buried
// under another stays counted. The order runs from the inside out: with ul, li, p open, a new li
// first pops p, then the old li, and ul remains.
void closeImplied(Estimate& open, const std::string& name, std::uint32_t flags) {
    if (flags & closesParagraphFlag)
        open.popIf("p");
    if (isHeading(name) && open.top() && isHeading(*open.top()))
        open.pop();
    if (!(flags & closesOthersFlag))
        return;
    if (name == "li")
        open.popIf("li");
    if (name == "dd" || name == "dt") {
        open.popIf("dd");
        open.popIf("dt");
    }
    if (name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "thead" ||
        name == "tfoot") {
        open.popIf("td");
        open.popIf("th");
    }
    if (name == "tr" || name == "tbody" || name == "thead" || name == "tfoot")
        open.popIf("tr");
    if (name == "tbody" || name == "thead" || name == "tfoot") {
        open.popIf("tbody");
        open.popIf("thead");
        open.popIf("tfoot");
    }
    if (name == "option" || name == "optgroup")
        open.popIf("option");
    if (name == "optgroup")
        open.popIf("optgroup");
    if (name == "a" || name == "button" || name == "table" || name == "nobr")
        open.popIf(name);
}

// The order of the tests decides for names in several lists: td is both a table element and
// special, and goes by table scope. An end tag whose element is not open changes nothing.
void closeByEndTag(Estimate& open, const std::string& name) {
    const std::uint32_t flags = flagsOf(name);
    if (flags & formattingFlag) {
        open.popIf(name);
    } else if (flags & tableFlag) {
        open.popTo(name, tableScopeFlag);
    } else if (flags & blockEndFlag) {
        // A button shields the p around it, and ol or ul the li around it: with li, ul open, an li
        // end tag closes nothing.
        open.popTo(name, name == "p"    ? buttonScopeFlag
                         : name == "li" ? listItemScopeFlag
                                        : scopeBoundaryFlag);
    } else if (flags & specialFlag) {
        open.popIf(name);
    } else {
        open.popTo(name, specialFlag);
    }
}

// Where the first end tag "</name" of a raw-text element begins, or the text's length.
std::size_t rawTextEnd(std::string_view html, std::size_t from, const std::string& name) {
    const std::string needle = "</" + name;
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        if (!startsWithCaseless(html, at, needle))
            continue;
        const std::size_t after = at + needle.size();
        // The name must end here: for style, an end tag named styled is passed over.
        if (after >= html.size() || isTagSpace(html[after]) || html[after] == '/' || html[after] == '>')
            return at;
    }
    return html.size();
}

std::size_t endAfter(std::string_view html, std::size_t from, std::string_view terminator) {
    const std::size_t at = html.find(terminator, from);
    return at == std::string_view::npos ? html.size() : at + terminator.size();
}

} // namespace

std::string HtmlDepthLimiter::limit(std::string_view html) {
    std::optional<std::string> limited = limitIfNeeded(html);
    return limited ? std::move(*limited) : std::string(html);
}

// nullopt says that no tag was left out, which spares the caller a copy. Were maxDepth 2, three
// nested div elements would lose their third start tag: the first two fill the stack, and the
// third finds depth 2 and is skipped. The text inside and all three end tags stay; the first two
// end tags empty the estimate and the last finds no open div.
std::optional<std::string> HtmlDepthLimiter::limitIfNeeded(std::string_view html) {
    // Each start tag opens at most one element and begins with "<": a text with no more of them
    // than maxDepth never reaches it.
    std::size_t tags = 0;
    for (std::size_t at = html.find('<'); at != std::string_view::npos && tags <= maxDepth;
         at = html.find('<', at + 1))
        ++tags;
    if (tags <= maxDepth)
        return std::nullopt;
    // Everything but the left-out tags is copied as it stands; the copy is made at the first one.
    std::optional<std::string> out;
    // Input before this offset is already in out or left out. With a tag left out at 2 up to 5 of
    // a 7-character text, out gets characters 0 and 1, this becomes 5, and the last append adds
    // characters 5 and 6.
    std::size_t copiedUpTo = 0;
    Estimate open;
    // A stretch whose reading is unsure: elements that may open inside it are counted, end tags are
    // ignored, and tags are read no further than its end.
    std::size_t regionStop = 0;
    std::string rawTextName; // the raw-text element whose end tag stands at regionStop

    std::size_t pos = 0;
    while (pos < html.size()) {
        const bool inRegion = pos < regionStop;
        // Cut at the region's end but starting at 0, so offsets stay the same as in html, and a
        // tag that would run past the region ends there unclosed.
        const std::string_view view = inRegion ? html.substr(0, regionStop) : html;
        const std::size_t lt = view.find('<', pos);
        if (lt == std::string_view::npos) {
            const std::size_t stop = inRegion ? regionStop : html.size();
            // Landing exactly on regionStop matters: the test for a raw-text end tag compares pos
            // with it.
            pos = stop;
            continue;
        }
        pos = lt;

        if (!inRegion && html.compare(pos, 4, "<!--") == 0) {
            // A comment ends at the first "-->" or "--!>", or at once for "<!-->" and "<!--->".
            std::size_t end;
            if (html.compare(pos + 4, 1, ">") == 0)
                end = pos + 5;
            else if (html.compare(pos + 4, 2, "->") == 0)
                end = pos + 6;
            else
                end = std::min(endAfter(html, pos + 4, "-->"), endAfter(html, pos + 4, "--!>"));
            pos += 4;
            regionStop = end;
            continue;
        }
        if (!inRegion && html.compare(pos, 9, "<![CDATA[") == 0) {
            pos += 9;
            // In svg and math this section runs to its own end mark, while in HTML it is a bogus
            // comment that ends at the first closing bracket; the region covers the longer reading
            // and counts the start tags in between.
            regionStop = endAfter(html, pos, "]]>");
            continue;
        }
        const bool endTag = pos + 1 < view.size() && view[pos + 1] == '/';
        const std::size_t nameAt = pos + (endTag ? 2 : 1);
        if (nameAt >= view.size() || !isAsciiAlpha(view[nameAt])) {
            // "<!...>", "<?...>" and "</1...>" are bogus comments up to the next ">"; a lone "<" is text.
            if (!inRegion && nameAt < html.size() &&
                (html[pos + 1] == '!' || html[pos + 1] == '?' || endTag)) {
                regionStop = endAfter(html, pos + 2, ">");
                pos += 2;
                continue;
            }
            ++pos;
            continue;
        }

        const Tag tag = readTag(view, pos);
        // End tags in a region may be mere text; obeying one could lower the estimate below the
        // real depth.
        if (endTag) {
            if (!inRegion && !rawTextName.empty() && pos == regionStop && tag.name == rawTextName) {
                // With no stopper, the raw-text element goes together with whatever was counted
                // inside it: with div, style open and a b counted in the style text, the end tag
                // pops b and style.
                open.popTo(rawTextName, 0);
                rawTextName.clear();
            } else if (!inRegion && tag.closed) {
                closeByEndTag(open, tag.name);
            }
            pos = tag.end;
            continue;
        }

        // Implied closings come before the depth check below: with a p on top at the limit, a new
        // p replaces it and is kept.
        const std::uint32_t flags = flagsOf(tag.name);
        if (!inRegion)
            closeImplied(open, tag.name, flags);
        if (open.inForeign() && (flags & foreignBreakoutFlag))
            open.leaveForeign();
        // In svg a path with a closing slash is a leaf; in HTML the slash is ignored, so a div
        // written that way stays open and is counted.
        const bool foreignSelfClosing =
            tag.selfClosing && open.inForeign() && !open.topIn(integrationPointFlag);
        const bool opens = !(flags & voidFlag) && !foreignSelfClosing;
        // push is reached only below maxDepth, so the stack never grows past it. A left-out
        // element is not pushed, as the estimate follows the output, where its tag is gone; its
        // end tag is kept and may close an outer element of the same name.
        if (opens && open.depth() >= maxDepth) {
            if (!out)
                out.emplace().reserve(html.size());
            out->append(html.substr(copiedUpTo, pos - copiedUpTo));
            pos = tag.end; // left out
            copiedUpTo = pos;
            continue;
        }
        pos = tag.end;
        if (!opens || !tag.closed)
            continue;
        open.push(tag.name, flags);
        // A raw-text name inside a region must not move regionStop, which still belongs to the
        // outer construct.
        if (inRegion)
            continue;
        if (flags & rawTextFlag) {
            std::size_t stop = rawTextEnd(html, pos, tag.name);
            if (tag.name == "script" && html.substr(pos, stop - pos).find("<!--") != std::string_view::npos) {
                // An escaped script may run past its first end tag; stay unsure up to the next one
                // after the escape closes.
                const std::size_t escapeEnd = endAfter(html, stop, "-->");
                if (escapeEnd < html.size())
                    stop = rawTextEnd(html, escapeEnd, tag.name);
            }
            regionStop = stop;
            rawTextName = tag.name;
        } else if (tag.name == "plaintext") {
            // HTML5 lets no end tag finish plaintext, so the region takes the rest of the text;
            // start tags in it are still counted.
            regionStop = html.size();
        }
    }
    if (out)
        out->append(html.substr(copiedUpTo));
    return out;
}

} // namespace tolvex
