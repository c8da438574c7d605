// Readable text of an HTML body laid out in lines, for screens that show mail as text.
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {
namespace {

// Blocks set off by a blank line, and blocks that only start on a line of their own.
constexpr std::string_view paragraphTags[] = {"p",  "h1", "h2",         "h3",  "h4", "h5", "h6",
                                              "ul", "ol", "blockquote", "pre", "dl", "hr", "figure"};
constexpr std::string_view lineTags[] = {"div",     "li",     "tr",        "table",   "section", "article",
                                         "header",  "footer", "main",      "nav",     "aside",   "center",
                                         "address", "form",   "fieldset",  "caption", "summary", "details",
                                         "dt",      "dd",     "figcaption"};
constexpr std::string_view skippedTags[] = {"script", "style", "head", "title", "template"};

template <std::size_t N> bool isOneOf(std::string_view tag, const std::string_view (&tags)[N]) {
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

bool isASCIIWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isASCIIWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIIWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// An address the way a person would write it: without "mailto:", the web scheme and a closing slash.
std::string_view comparable(std::string_view address) {
    for (const std::string_view scheme : {"mailto:", "https://", "http://"}) {
        if (address.size() > scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), address.begin(),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b + 32) : b); })) {
            address.remove_prefix(scheme.size());
            break;
        }
    }
    if (address.starts_with("www."))
        address.remove_prefix(4);
    while (address.ends_with('/'))
        address.remove_suffix(1);
    return address;
}

// Only addresses a reader can follow or write to are shown; anchors and scripts are not.
bool isShownAddress(std::string_view address) {
    const auto startsWith = [&](std::string_view scheme) {
        return address.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), address.begin(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b; });
    };
    return startsWith("http://") || startsWith("https://") || startsWith("mailto:") || startsWith("ftp://");
}

// The text as it is written out: blocks break lines, runs of white space become one blank, and no line
// begins or ends with one.
class LineWriter {
public:
    void text(std::string_view data) {
        for (const char c : data) {
            if (isASCIIWhiteSpace(c)) {
                space_ = true;
            } else {
                character(c);
            }
        }
    }
    void preformatted(std::string_view data) {
        for (const char c : data) {
            if (c == '\n') {
                lineBreak();
            } else if (c != '\r') {
                startText();
                out_ += c;
            }
        }
    }
    // The next text starts after at least `lines` line breaks (2: after a blank line).
    void block(int lines) {
        breaks_ = std::max(breaks_, lines);
        space_ = false;
    }
    // A forced line break; two in a row leave one blank line, more add nothing.
    void lineBreak() {
        flushBreaks();
        if (trailingBreaks() < 2 && !out_.empty())
            out_ += '\n';
        space_ = false;
    }
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    void setQuoteDepth(int depth) { quoteDepth_ = depth; }
    std::size_t size() const { return out_.size(); }
    // What was written from `start` on (a line break before it may since have taken trailing blanks).
    std::string_view since(std::size_t start) const {
        return std::string_view(out_).substr(std::min(start, out_.size()));
    }
    // Text that belongs to what was just written, on the same line.
    void append(std::string_view data) {
        out_ += data;
        space_ = false;
    }
    std::string take() {
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' '))
            out_.pop_back();
        return std::move(out_);
    }

private:
    int trailingBreaks() const {
        int count = 0;
        for (auto c = out_.rbegin(); c != out_.rend() && *c == '\n'; ++c)
            ++count;
        return count;
    }
    void flushBreaks() {
        if (breaks_ > 0 && !out_.empty()) {
            while (!out_.empty() && out_.back() == ' ')
                out_.pop_back();
            for (int k = trailingBreaks(); k < breaks_; ++k)
                out_ += '\n';
        }
        breaks_ = 0;
    }
    bool atLineStart() const { return out_.empty() || out_.back() == '\n'; }
    void startText() {
        flushBreaks();
        if (atLineStart()) {
            for (int k = 0; k < quoteDepth_; ++k)
                out_ += "> ";
            out_ += prefix_;
            prefix_.clear();
            space_ = false;
        }
    }
    void character(char c) {
        startText();
        if (space_ && !atLineStart() && out_.back() != ' ')
            out_ += ' ';
        space_ = false;
        out_ += c;
    }

    std::string out_;
    int breaks_ = 0;
    bool space_ = false;
    int quoteDepth_ = 0;
    // Written before the next text of a line: a list item's mark.
    std::string prefix_;
};

} // namespace

std::string MailHTMLPipeline::readableText(std::string_view html) {
    const HtmlDocument document = HtmlDocument::parse(html);
    LineWriter writer;

    struct List {
        bool ordered = false;
        int items = 0;
    };
    std::vector<List> lists;
    int quoteDepth = 0;
    int preDepth = 0;
    // Each open link: where its text starts in the output, and its address.
    struct Link {
        const HtmlNode* element;
        std::size_t start;
        std::string address;
    };
    std::vector<Link> links;

    const auto enter = [&](const HtmlNode& element) {
        const std::string_view tag = element.tagName();
        // A list inside a list item goes on with the item's lines.
        const bool nestedList = (tag == "ul" || tag == "ol") && !lists.empty();
        if (isOneOf(tag, paragraphTags) && !nestedList) {
            writer.block(2);
        } else if (isOneOf(tag, lineTags) || nestedList) {
            writer.block(1);
        } else if (tag == "br") {
            writer.lineBreak();
        } else if (tag == "td" || tag == "th") {
            writer.text(" ");
        }
        if (tag == "ul" || tag == "ol") {
            lists.push_back({tag == "ol", 0});
        } else if (tag == "li") {
            std::string mark(lists.empty() ? 0 : 2 * (lists.size() - 1), ' ');
            if (!lists.empty() && lists.back().ordered) {
                mark += std::to_string(++lists.back().items) + ". ";
            } else {
                mark += "• ";
            }
            writer.setPrefix(std::move(mark));
        } else if (tag == "blockquote") {
            writer.setQuoteDepth(++quoteDepth);
        } else if (tag == "pre") {
            ++preDepth;
        } else if (tag == "a") {
            if (const std::optional<std::string_view> href = element.attributeValue("href");
                href && isShownAddress(trimmed(*href))) {
                links.push_back({&element, writer.size(), std::string(trimmed(*href))});
            }
        }
    };
    const auto leave = [&](const HtmlNode& element) {
        const std::string_view tag = element.tagName();
        if (tag == "a" && !links.empty() && links.back().element == &element) {
            const Link link = std::move(links.back());
            links.pop_back();
            const std::string_view shown = trimmed(writer.since(link.start));
            if (!shown.empty() && comparable(shown) != comparable(link.address)) {
                writer.append(" <" + link.address + ">");
            }
        }
        bool nestedList = false;
        if (tag == "ul" || tag == "ol") {
            if (!lists.empty())
                lists.pop_back();
            nestedList = !lists.empty();
        } else if (tag == "blockquote") {
            writer.block(2);
            writer.setQuoteDepth(--quoteDepth);
        } else if (tag == "pre") {
            --preDepth;
        } else if (tag == "li") {
            writer.setPrefix({});
        }
        if (isOneOf(tag, paragraphTags) && !nestedList) {
            writer.block(2);
        } else if (isOneOf(tag, lineTags) || nestedList) {
            writer.block(1);
        }
    };

    // Depth first without recursion: a node is entered on the way down and left on the way up.
    const HtmlNode* const root = document.root();
    const HtmlNode* node = root->firstChild();
    while (node) {
        bool descend = false;
        if (node->kind() == HtmlNode::Kind::text) {
            if (preDepth > 0) {
                writer.preformatted(node->data());
            } else {
                writer.text(node->data());
            }
        } else if (node->isElement() && !isOneOf(node->tagName(), skippedTags)) {
            enter(*node);
            descend = node->firstChild() != nullptr;
            if (!descend) {
                leave(*node);
            }
        }
        if (descend) {
            node = node->firstChild();
            continue;
        }
        while (node && node != root && !node->nextSibling()) {
            node = node->parent();
            if (node && node != root && node->isElement()) {
                leave(*node);
            }
        }
        node = node && node != root ? node->nextSibling() : nullptr;
    }
    return writer.take();
}

} // namespace tolvex
