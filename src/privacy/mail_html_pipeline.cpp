/*
 * Runs a mail's HTML through a fixed chain of steps and gives back the cleaned HTML, counts and
 * host names, or the readable text, or both from a single parse. The steps change one parsed
 * document in place and add their findings to one running record, from which the result is filled
 * after the last step. The text is gathered by a separate walk that only reads the tree. The lower
 * part holds the name tables and the functions that classify an address from its first characters,
 * reading it leniently as browsers do.
 */
#include "privacy/mail_html_pipeline.h"

#include "privacy/html/html_document.h"
#include "privacy/processed_html_text.h"

namespace tolvex {

namespace {

// Lower case only: the caller passes characters that are already lower-cased.
bool isAsciiLetter(char c) {
    return c >= 'a' && c <= 'z';
}

template <std::size_t N> bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (const std::string_view candidate : names)
        if (candidate.size() == name.size() && candidate == name)
            return true;
    return false;
}

// Elements whose content is no readable text (a skipped head or title is not a block either).
bool isLeftOutOfText(std::string_view tag) {
    static constexpr std::string_view names[]{"script", "style", "head", "title"};
    return isOneOf(tag, names);
}

// Elements whose end parts the text around them by a space.
bool isTextBlock(std::string_view tag) {
    static constexpr std::string_view names[]{
        "p",  "div", "br", "li",         "tr",      "td",      "th",     "h1",     "h2",   "h3",
        "h4", "h5",  "h6", "blockquote", "section", "article", "header", "footer", "table"};
    return isOneOf(tag, names);
}

// The steps of process run on a parsed document, and the cleaned HTML written.
MailHTMLPipeline::Result processed(const MailHTMLPipeline& pipeline, HtmlDocument& document,
                                   bool allowRemote) {
    const std::vector<std::string>& hosts = pipeline.trackerRules.knownTrackerHosts;
    MailHTMLPipeline::RunningResult running;
    // Each step works on the tree the one before left and adds to the same record, so the order is
    // part of the outcome, and the HTML is written only after the last step.
    MailHTMLPipeline::sanitize(document, running);
    MailHTMLPipeline::removeTrackers(document, running, hosts);
    MailHTMLPipeline::blockRemoteContent(document, allowRemote, running, hosts);
    MailHTMLPipeline::checkLinks(document, running, pipeline.linkCleaner.trackingParameters,
                                 pipeline.linkCleaner.trackingPrefixes);

    MailHTMLPipeline::Result result;
    result.html = document.serialize();
    result.removedTrackers = std::move(running.removedTrackers);
    result.blockedRemoteCount = running.blockedRemoteCount;
    result.cleanedLinkCount = running.cleanedLinkCount;
    result.sanitizedCount = running.sanitizedCount;
    result.remoteHosts.assign(running.remoteHosts.begin(), running.remoteHosts.end());
    return result;
}

// The text plainText gives for a parsed document; leaves the document as it is.
std::string plainTextOf(const HtmlDocument& document) {
    // One walk: the left-out elements' content is skipped, and leaving a block counts as a space after
    // its content. Runs of ASCII white space become one space, none at either end.
    CollapsedText out;
    const HtmlNode* const root = document.root();
    // The root itself is never visited; a document without content gives null here and so an empty
    // text.
    const HtmlNode* node = root->firstChild();
    while (node) {
        if (node->kind() == HtmlNode::Kind::text) {
            // An element goes deeper only when it has children and its content counts as text. A
            // childless br falls through to the leaving loop, where it still parts the text around
            // it.
            out.add(node->data());
        } else if (node->isElement() && !isLeftOutOfText(node->tagName()) && node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        // Leave the node, and each ancestor it ends, up to the next sibling.
        while (node) {
            // Runs for the node and again for each ancestor that ends with it, so closing nested
            // blocks asks for the same one space several times. Two p elements holding "One" and
            // "Two" give "One Two": the break after "Two" has no text to follow it and adds
            // nothing.
            if (node->isElement() && isTextBlock(node->tagName()))
                out.breakHere();
            if (node->nextSibling()) {
                node = node->nextSibling();
                break;
            }
            node = node->parent();
            // Coming back to the root means nothing is left; null ends both loops.
            if (node == root)
                node = nullptr;
        }
    }
    return out.take();
}

} // namespace

MailHTMLPipeline MailHTMLPipeline::standard() {
    return MailHTMLPipeline(TrackerRules::standard(), LinkCleaner(LinkCleaner::defaultTrackingParameters(),
                                                                  LinkCleaner::defaultTrackingPrefixes()));
}

// Nothing is caught here, so a parse or write failure reaches the caller, unlike in remoteHosts.
MailHTMLPipeline::Result MailHTMLPipeline::process(std::string_view html, bool allowRemote) const {
    HtmlDocument document = HtmlDocument::parse(html);
    return processed(*this, document, allowRemote);
}

ProcessedHTMLWithText processWithPlainText(const MailHTMLPipeline& pipeline, std::string_view html,
                                           bool allowRemote) {
    HtmlDocument document = HtmlDocument::parse(html);
    ProcessedHTMLWithText result;
    result.result = processed(pipeline, document, allowRemote);
    // Must follow the steps: the text is then that of the cleaned tree, without what they took
    // out. plainText, by contrast, reads the HTML as it came.
    result.plainText = plainTextOf(document);
    return result;
}

std::vector<std::string> MailHTMLPipeline::remoteHosts(std::string_view html) const {
    // Declared outside the try block so that it outlives a failure; when parsing itself fails, the
    // list is empty.
    RunningResult running;
    try {
        HtmlDocument document = HtmlDocument::parse(html);
        // Called for the host names alone, with remote content allowed; the document is local and
        // dropped, so changes to it do not matter.
        blockRemoteContent(document, true, running, trackerRules.knownTrackerHosts);
    } catch (const std::exception&) {
        // The hosts gathered before the failure stand.
    }
    return {running.remoteHosts.begin(), running.remoteHosts.end()};
}

std::string MailHTMLPipeline::plainText(std::string_view html) {
    // The temporary document lives until the call returns, which the walk needs because nodes view
    // its storage; the returned string is a copy of its own.
    return plainTextOf(HtmlDocument::parse(html));
}

const std::vector<std::string>& MailHTMLPipeline::removedTags() {
    // Names are in lower case, the form in which the tree holds tag names. Like the tables below,
    // the list is built on the first call and shared by reference afterwards.
    static const std::vector<std::string> tags{
        "script",    "noscript", "iframe",  "frame",    "frameset", "object", "embed", "applet", "base",
        "portal",    "template", "audio",   "video",    "track",    "source", "svg",   "math",   "xmp",
        "plaintext", "listing",  "noembed", "noframes", "textarea", "select", "title"};
    return tags;
}

const std::vector<std::string>& MailHTMLPipeline::urlAttributeNames() {
    static const std::vector<std::string> names{"href",       "src",        "action", "formaction",
                                                "xlink:href", "background", "poster", "data",
                                                "srcset",     "lowsrc",     "dynsrc"};
    return names;
}

const std::unordered_set<std::string>& MailHTMLPipeline::safeAttributeNames() {
    static const std::unordered_set<std::string> names{
        "href",     "style",       "alt",    "title",   "cite",   "name",    "id",    "class",
        "value",    "placeholder", "abbr",   "summary", "label",  "content", "lang",  "dir",
        "datetime", "width",       "height", "align",   "valign", "bgcolor", "color", "role"};
    return names;
}

const std::unordered_set<std::string>& MailHTMLPipeline::fileExtensions() {
    // Lower case and without the dot, so an extension has to be brought into that form before it
    // is looked up.
    static const std::unordered_set<std::string> extensions{
        "pdf", "doc", "docx",  "xls", "xlsx", "ppt", "pptx", "zip",  "png", "jpg", "jpeg", "gif",
        "txt", "csv", "html",  "htm", "js",   "ts",  "md",   "json", "xml", "mp3", "mp4",  "mov",
        "ics", "eml", "swift", "py",  "rb",   "go",  "rs",   "sh",   "php", "css"};
    return extensions;
}

// Tabs and line breaks go wherever they stand, while other blanks and control characters go only
// at the ends. A space, "/a", a line break, a space, "b" and a space become "/a b", with the inner
// space kept.
std::string MailHTMLPipeline::cleanURLText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    std::size_t first = 0;
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, and would be
    // trimmed as blanks.
    while (first < out.size() && static_cast<unsigned char>(out[first]) <= 0x20)
        ++first;
    std::size_t last = out.size();
    // Stopping at first keeps the length from going below zero when the text is all blanks.
    while (last > first && static_cast<unsigned char>(out[last - 1]) <= 0x20)
        --last;
    return out.substr(first, last - first);
}

MailHTMLPipeline::URLKind MailHTMLPipeline::urlKind(std::string_view address) {
    // Read as cleanURLText leaves the address, lower-cased, without a copy: only its start up to the
    // first colon counts (the trailing blanks cleaning trims hold none).
    std::size_t at = 0;
    while (at < address.size() && static_cast<unsigned char>(address[at]) <= 0x20)
        ++at;
    // Gives the next character that counts, in lower case, or -1 at the end. Tabs and line breaks
    // are passed over, so a scheme broken across lines is still recognised.
    const auto next = [&]() -> int {
        while (at < address.size() && (address[at] == '\t' || address[at] == '\n' || address[at] == '\r'))
            ++at;
        if (at == address.size())
            return -1;
        const char c = address[at++];
        return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
    };
    const std::size_t start = at;
    const int a = next();
    const int b = next();
    // An address starting with two slashes names a host and takes its scheme from the page, so it
    // is remote although it has no scheme. Browsers read a backslash as a slash here, hence the
    // mixed forms.
    if ((a == '/' || a == '\\') && (b == '/' || b == '\\'))
        return URLKind::web;
    // The two characters read for the slash test belong to a possible scheme, so reading starts
    // over.
    at = start;
    // Six places are enough: the longest name compared is "https", and length goes on counting
    // past them, so a longer scheme cannot pass for a short one.
    char scheme[6];
    std::size_t length = 0;
    bool valid = true;
    for (int c = next();; c = next()) {
        // No colon at all, as in "images/a.png", means there is no scheme.
        if (c < 0)
            return URLKind::relative;
        if (c == ':')
            break;
        const bool letter = isAsciiLetter(static_cast<char>(c));
        // A scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". In
        // "a/b:c" the slash breaks this, so the colon is part of a path and the address is
        // relative.
        if (length == 0 ? !letter : !letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            valid = false;
        if (length < sizeof scheme)
            scheme[length] = static_cast<char>(c);
        ++length;
    }
    if (length == 0 || !valid)
        return URLKind::relative;
    const std::string_view name(scheme, std::min(length, sizeof scheme));
    if (length <= 5 && (name == "http" || name == "https"))
        return URLKind::web;
    if (length <= 4 && (name == "cid" || name == "data"))
        return URLKind::embedded;
    // A well-formed scheme of another name, such as "mailto" or "javascript".
    return URLKind::other;
}

bool MailHTMLPipeline::isDangerousURL(std::string_view value) {
    // The longest prefix looked at is "data:image/svg".
    constexpr std::size_t kept = 14;
    char buffer[kept];
    std::size_t length = 0;
    for (const char c : value) {
        if (length == kept)
            break;
        // Blanks and control characters are dropped at any place, more than cleanURLText removes,
        // so "java script:" is caught as well.
        if (static_cast<unsigned char>(c) <= 0x20)
            continue;
        buffer[length++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view text(buffer, length);
    if (text.rfind("javascript:", 0) == 0 || text.rfind("vbscript:", 0) == 0)
        return true;
    // Of the data addresses only images pass: "data:text/html" is refused here and
    // "data:image/png" is not.
    if (text.rfind("data:", 0) == 0 && text.rfind("data:image/", 0) != 0)
        return true;
    // SVG is taken out of the images again because it can carry script; "data:image/svg+xml" gives
    // true.
    return text.rfind("data:image/svg", 0) == 0;
}

} // namespace tolvex
