/*
 * Finds what an element or style sheet would load from elsewhere, records the hosts and makes the
 * loads inert unless they are allowed. blockRemoteContent walks the tree once, handling address
 * attributes and then the inline style of each element, and turns to the collected style elements
 * afterwards. CSS from both places goes through rewriteCSS, which passes each url() argument to
 * cssURLReplacement. Host lookups meet in parsedHost, whose cache lives in the RunningResult
 * shared by the steps. Known trackers in CSS are removed even when remote loads are allowed.
 */
#include <algorithm>
#include <array>

#include "platform/ascii_text.h"
#include "platform/url.h"
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"
#include "privacy/pcre_pattern.h"

namespace tolvex {

namespace {

// An unclosed comment runs to the end of the text, as it does in CSS. The (?s) lets the dot cross
// line breaks.
const PcrePattern& cssCommentPattern() {
    static const PcrePattern pattern(R"((?s)/\*.*?(\*/|$))");
    return pattern;
}

// Takes the whole rule up to its semicolon, line breaks included; without a semicolon it takes the
// rest of the text.
const PcrePattern& cssImportPattern() {
    static const PcrePattern pattern(R"((?i)@import[^;]*;?)");
    return pattern;
}

// Group 1 is a code point in one to six hex digits, with one white-space character after it that
// belongs to the escape; group 2 is any other escaped character. "\75 rl(" therefore reads as
// "url(", 0x75 being "u".
const PcrePattern& cssEscapePattern() {
    static const PcrePattern pattern(R"((?s)\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\(.))");
    return pattern;
}

// Must be in lower case, as they are counted in lowered text.
constexpr std::array<std::string_view, 5> escapeKeywords{"url(", "image-set(", "@import", "image(", "src("};

// Counts without overlap. The needle must not be empty, or the search would never move forward.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Expects a valid code point; decodeEscapes filters out surrogates and values above 0x10FFFF
// first. For example 0xE9 takes the two-byte form: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The decoded text serves for counting keywords in rewriteCSS and is never written to the
// document, so it need not remain valid CSS.
std::string decodeEscapes(std::string_view css) {
    return cssEscapePattern().replaceAll(css, [](const std::vector<std::optional<std::string>>& groups) {
        std::string out;
        if (groups.size() > 1 && groups[1]) {
            // The pattern allows at most six hex digits, so the value is at most 0xFFFFFF and
            // stoul cannot fail or overflow.
            const unsigned long code = std::stoul(*groups[1], nullptr, 16);
            if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                return out;
            appendUtf8(out, static_cast<char32_t>(code));
        } else if (groups.size() > 2 && groups[2]) {
            out = *groups[2];
        }
        return out;
    });
}

// Whether `text` holds `lowered` (lower-case ASCII) in any mix of ASCII cases.
bool containsCaseless(std::string_view text, std::string_view lowered) {
    // An empty needle is found in any text, while one longer than the text is not.
    if (lowered.empty() || text.size() < lowered.size())
        return lowered.empty();
    for (std::size_t at = 0; at + lowered.size() <= text.size(); ++at) {
        std::size_t matched = 0;
        while (matched < lowered.size() && lowercasedASCII(text[at + matched]) == lowered[matched])
            ++matched;
        if (matched == lowered.size())
            return true;
    }
    return false;
}

// Finds each `name(` (ASCII case ignored) and hands its argument to `replace`, which gives the text to
// put in place of the whole function, or none to keep it as written.
template <typename Replace>
std::string replaceFunctions(std::string_view css, std::string_view name, Replace&& replace) {
    // Offsets found in the lowered copy are used on css itself, so lowering has to keep each byte
    // in its place. The name must be lower case and end with its opening parenthesis.
    const std::string lowered = lowercasedASCII(css);
    std::string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = lowered.find(name, position);
        if (start == std::string::npos)
            break;
        const std::size_t argumentStart = start + name.size();
        // Starts at 1 for the parenthesis that is part of the name. In "x:url(a) y" the function
        // starts at 2, its argument at 6, the argument ends at 7 and the function at 8.
        std::size_t depth = 1;
        char quote = 0;
        std::size_t i = argumentStart;
        // These defaults stand when the closing parenthesis is missing: the function then reaches
        // to the end of the text.
        std::size_t argumentEnd = css.size();
        std::size_t functionEnd = css.size();
        for (; i < css.size(); ++i) {
            const char c = css[i];
            // Inside quotes a parenthesis is plain text, and a backslash skips the next character
            // so that an escaped quote does not end the string. The skip may step past the end,
            // which simply ends the loop.
            if (quote) {
                if (c == '\\')
                    ++i;
                else if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0) {
                argumentEnd = i;
                functionEnd = i + 1;
                break;
            }
        }
        out.append(css.substr(position, start - position));
        const std::string_view argument =
            css.substr(argumentStart, std::min(argumentEnd, css.size()) - argumentStart);
        const std::optional<std::string> replacement = replace(argument);
        if (replacement)
            out += *replacement;
        else
            out.append(css.substr(start, functionEnd - start));
        // The search goes on behind the function, so neither a replacement nor anything nested in
        // the function is searched again.
        position = std::min(functionEnd, css.size());
    }
    out.append(css.substr(position));
    return out;
}

// Makes "</style" in a style sheet harmless: "\/" is the same "/" to CSS but ends no element.
std::string neutraliseStyleEnd(std::string text) {
    const std::string lowered = lowercasedASCII(text);
    std::string out;
    std::size_t position = 0;
    for (std::size_t at = lowered.find("</style"); at != std::string::npos;
         at = lowered.find("</style", at + 1)) {
        // Copies up to and including the "<", so the backslash lands before the slash: "a</style>"
        // becomes "a<\/style>". The search runs on the lowered copy while the original letter case
        // is what gets copied.
        out.append(text, position, at + 1 - position);
        out += '\\';
        position = at + 1;
    }
    out.append(text, position, std::string::npos);
    return out;
}

// Decides the fate of one url() argument. None keeps the function as written, "none" takes its
// place when it must not load, and an allowed remote address is written back in cleaned form.
std::optional<std::string> cssURLReplacement(std::string_view argument, bool allowRemote,
                                             MailHTMLPipeline::RunningResult& result,
                                             const std::vector<std::string>& hosts,
                                             MailHTMLPipeline::CSSRewrite& rewrite) {
    std::string_view inner = trimmedASCII(argument);
    // The closing quote may be absent, since an unclosed function reaches to the end of the text.
    if (!inner.empty() && (inner.front() == '"' || inner.front() == '\'')) {
        const char quote = inner.front();
        inner.remove_prefix(1);
        if (!inner.empty() && inner.back() == quote)
            inner.remove_suffix(1);
    }
    // An escape or a further quote would make the address differ from what the checks below see,
    // and a quote would end the string in which it is written back. Such an argument is dropped
    // and counted as blocked.
    if (inner.find_first_of("\\\"'") != std::string_view::npos) {
        ++rewrite.count;
        return "none";
    }
    const std::string address = MailHTMLPipeline::cleanURLText(inner);
    switch (MailHTMLPipeline::urlKind(address)) {
    case MailHTMLPipeline::URLKind::relative:
    case MailHTMLPipeline::URLKind::embedded:
        if (MailHTMLPipeline::isDangerousURL(address))
            return "none";
        return std::nullopt;
    case MailHTMLPipeline::URLKind::web: {
        const std::string probe = address.rfind("//", 0) == 0 ? "https:" + address : address;
        // Comes before the allowRemote test and before the host is recorded: a tracker goes in
        // either mode, and this load does not put its host on the list of remote hosts.
        if (const std::optional<std::string> entry =
                MailHTMLPipeline::matchingTrackerHost(probe, result, hosts)) {
            rewrite.trackers.push_back({address, TrackerRules::Reason::knownTracker, entry});
            return "none";
        }
        if (const std::optional<std::string> host = MailHTMLPipeline::remoteHost(address, result))
            result.remoteHosts.insert(*host);
        if (allowRemote)
            return "url(\"" + address + "\")";
        ++rewrite.count;
        return "none";
    }
    case MailHTMLPipeline::URLKind::other:
        ++rewrite.count;
        return "none";
    }
    return std::nullopt;
}

// The result holds views into value, which must outlive it. An ordinary attribute is one address;
// a source set is split at commas and stripped of its descriptors, so "a.png 1x, b.png 2x" gives
// "a.png" and "b.png".
std::vector<std::string_view> addressesOf(std::string_view name, std::string_view value) {
    std::vector<std::string_view> addresses;
    if (name != "srcset" && name != "imagesrcset") {
        addresses.emplace_back(value);
        return addresses;
    }
    std::size_t start = 0;
    // After a trailing comma start equals the size; the range is then empty, adds nothing, and the
    // next step ends the loop.
    while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        if (end > start) {
            const std::string_view candidate = trimmedASCII(value.substr(start, end - start));
            std::size_t space = 0;
            while (space < candidate.size() && candidate[space] == ' ')
                ++space;
            const std::size_t stop = candidate.find(' ', space);
            addresses.emplace_back(
                candidate.substr(space, stop == std::string_view::npos ? stop : stop - space));
        }
        start = end + 1;
    }
    return addresses;
}

} // namespace

std::optional<std::string> MailHTMLPipeline::remoteHost(std::string_view address) {
    // A throwaway result: the lookup works the same, but its cache ends with this call.
    RunningResult result;
    return remoteHost(address, result);
}

// Plain addresses are answered straight from the text and never enter the cache; the rest are
// parsed once and remembered. A view into text lives only as long as that text, so a caller that
// passes a local string must copy the host.
std::optional<std::string_view> MailHTMLPipeline::parsedHost(std::string_view text, RunningResult& result) {
    if (const std::optional<std::string_view> host = plainWebHost(text))
        return host;
    // Failures are stored as well, as an entry without a host, so an address that cannot be parsed
    // is not tried again.
    const auto found = result.parsedHosts.find(std::string(text));
    if (found != result.parsedHosts.end())
        return found->second;
    std::optional<std::string> host;
    if (const std::optional<Url> url = Url::parse(text))
        if (const std::optional<std::string> raw = url->host(); raw && !raw->empty())
            host = lowercasedASCII(*raw);
    // The view points into the string held by the map. References to unordered_map elements
    // survive rehashing, so later insertions leave it valid; removing entries would not.
    return result.parsedHosts.emplace(std::string(text), std::move(host)).first->second;
}

std::optional<std::string_view> MailHTMLPipeline::plainWebHost(std::string_view text) {
    std::size_t at = 0;
    if (startsWithIgnoringASCIICase(text, "http://"))
        at = 7;
    else if (startsWithIgnoringASCIICase(text, "https://"))
        at = 8;
    else
        return std::nullopt;
    const std::size_t hostStart = at;
    // Upper-case letters stop the run, which sends such a host to the URL parser and its lowering
    // in parsedHost.
    while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') ||
                                (text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == '-'))
        ++at;
    if (at == hostStart || (at < text.size() && text[at] != '/' && text[at] != '?' && text[at] != '#'))
        return std::nullopt;
    // The rest is left to the URL parser when it holds anything it would drop, trim or turn around.
    for (std::size_t i = at; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F || c == '\\')
            return std::nullopt;
    }
    return text.substr(hostStart, at - hostStart);
}

std::optional<std::string> MailHTMLPipeline::matchingTrackerHost(std::string_view address,
                                                                 RunningResult& result,
                                                                 const std::vector<std::string>& hosts) {
    // Just trims the address. Unlike remoteHost it neither turns backslashes nor completes a
    // leading "//", so the caller has to do that first.
    const std::optional<std::string_view> host = parsedHost(trimmedASCII(address), result);
    if (!host)
        return std::nullopt;
    return TrackerRules::matchingTrackerEntry(*host, hosts);
}

std::optional<std::string> MailHTMLPipeline::remoteHost(std::string_view address, RunningResult& result) {
    std::string text = cleanURLText(address);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text.rfind("//", 0) == 0)
        text = "https:" + text;
    const std::optional<std::string_view> host = parsedHost(text, result);
    // The host may be a view into the local text, so it is copied into a string before returning.
    return host ? std::optional<std::string>(*host) : std::nullopt;
}

MailHTMLPipeline::CSSRewrite MailHTMLPipeline::rewriteCSS(std::string_view css, bool allowRemote,
                                                          RunningResult& result,
                                                          const std::vector<std::string>& hosts) {
    // The steps build on one another: comments go first so that their content is neither counted
    // nor rewritten, the escape test sees the text before anything is replaced, and url() comes
    // last, on what the other steps left.
    CSSRewrite rewrite;
    // Text without a comment, an escape, an import or a loading function is left as it is; one scan
    // tells most of such text, as every one of them holds "(", "@", "\\" or "/".
    if (std::none_of(css.begin(), css.end(),
                     [](char c) { return c == '(' || c == '@' || c == '\\' || c == '/'; })) {
        rewrite.text = std::string(css);
        return rewrite;
    }
    if (css.find('\\') == std::string_view::npos && css.find("/*") == std::string_view::npos &&
        !containsCaseless(css, "url(") && !containsCaseless(css, "@import") &&
        !containsCaseless(css, "image-set(")) {
        rewrite.text = std::string(css);
        return rewrite;
    }
    // 1. Each pattern and function step runs only where its text can match.
    std::string text = css.find("/*") != std::string_view::npos ? cssCommentPattern().removeAll(css).first
                                                                : std::string(css);
    // 2. A sheet that spells a loading function with escapes is dropped whole.
    if (text.find('\\') != std::string::npos) {
        // Decoding must not bring a loading function to light. For "\75 rl(x)" the decoded text
        // holds "url(" once and the written text not at all, so the counts differ. An ordinary
        // escape such as "\201C" in a content string leaves them equal.
        const std::string decoded = lowercasedASCII(decodeEscapes(text));
        const std::string lowered = lowercasedASCII(text);
        for (std::string_view keyword : escapeKeywords) {
            if (occurrences(decoded, keyword) != occurrences(lowered, keyword)) {
                // The text stays empty here, and the whole sheet counts as one blocked item.
                rewrite.count = 1;
                return rewrite;
            }
        }
    }
    // 3.
    if (containsCaseless(text, "@import")) {
        // Imports are removed even when remote loads are allowed, because the imported sheet would
        // never pass through these checks.
        auto [withoutImports, imports] = cssImportPattern().removeAll(text);
        text = std::move(withoutImports);
        rewrite.count += imports;
    }
    // 4.
    if (containsCaseless(text, "image-set("))
        text = replaceFunctions(text, "image-set(", [&](std::string_view) -> std::optional<std::string> {
            // The argument is ignored and the whole function goes, in either mode. Running before
            // the url() step means that addresses nested in it vanish with it and are not counted
            // again.
            ++rewrite.count;
            return "none";
        });
    // 5.
    text = replaceFunctions(text, "url(", [&](std::string_view argument) {
        return cssURLReplacement(argument, allowRemote, result, hosts, rewrite);
    });
    rewrite.text = std::move(text);
    return rewrite;
}

void MailHTMLPipeline::blockRemoteContent(HtmlDocument& document, bool allowRemote, RunningResult& result,
                                          const std::vector<std::string>& hosts) {
    const auto& safeNames = safeAttributeNames();
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    // Rewriting attributes leaves the tree as it is: one walk visits the elements and finds the style
    // sheets for afterwards.
    std::vector<HtmlNode*> styleSheets;
    // The walk starts below the root, which serves as the boundary for nextInTree.
    HtmlNode* const root = document.root();
    for (HtmlNode* element = root->firstChild(); element; element = element->nextInTree(root)) {
        if (!element->isElement())
            continue;
        if (element->tagName() == "style")
            styleSheets.push_back(element);
        if (!element->hasAttributes())
            continue;
        // Views of the attributes as they stand: the texts stay while the element changes.
        attributes.clear();
        // The list is copied first because the loop below adds and removes attributes, which would
        // shift the indexes. Attributes added on the way are not visited.
        for (std::size_t i = 0; i < element->attributeCount(); ++i)
            attributes.push_back(element->attributeAt(i));
        for (const auto& [attributeName, attributeValue] : attributes) {
            // Text without a colon, slash or backslash is a relative address whatever it holds.
            if (std::none_of(attributeValue.begin(), attributeValue.end(),
                             [](char c) { return c == ':' || c == '/' || c == '\\'; }))
                continue;
            const std::string name = lowercasedASCII(attributeName);
            // The "data-" test also covers blockedAttributePrefix, so an attribute that was
            // blocked in an earlier run is not blocked again.
            if (safeNames.count(name) || name.rfind("data-", 0) == 0 || name.rfind("aria-", 0) == 0)
                continue;
            const std::vector<std::string_view> addresses = addressesOf(name, attributeValue);
            if (addresses.empty())
                continue;
            bool anyOther = false;
            bool anyWeb = false;
            for (const std::string_view address : addresses) {
                const URLKind kind = urlKind(address);
                anyOther = anyOther || kind == URLKind::other;
                anyWeb = anyWeb || kind == URLKind::web;
            }
            // One address of another kind condemns the whole attribute, even in a source set with
            // good entries. Being tested first, it also keeps the hosts of that attribute out of
            // the result.
            if (anyOther) {
                element->removeAttribute(attributeName);
                ++result.sanitizedCount;
                continue;
            }
            if (!anyWeb)
                continue;
            // Hosts are recorded before the allowRemote test, so the result lists them whether or
            // not the loads go ahead.
            for (const std::string_view address : addresses)
                if (urlKind(address) == URLKind::web)
                    if (const std::optional<std::string> host = remoteHost(address, result))
                        result.remoteHosts.insert(*host);
            if (allowRemote)
                continue;
            element->setAttribute(std::string(blockedAttributePrefix) + name, std::string(attributeValue));
            element->removeAttribute(attributeName);
            ++result.blockedRemoteCount;
        }
        if (const std::optional<std::string_view> style = element->attributeValue("style")) {
            CSSRewrite rewrite = rewriteCSS(*style, allowRemote, result, hosts);
            for (RemovedTracker& tracker : rewrite.trackers)
                result.removedTrackers.push_back(std::move(tracker));
            result.blockedRemoteCount += rewrite.count;
            // An unchanged style is not written back, so the attribute keeps the sender's exact
            // text.
            if (rewrite.text != *style)
                element->setAttribute("style", rewrite.text);
        }
    }
    // Runs after the walk, when no step of it depends on these nodes any more. Each text node is
    // rewritten on its own, and other kinds of child are skipped.
    for (HtmlNode* style : styleSheets) {
        for (HtmlNode* node : style->childNodes()) {
            if (node->kind() != HtmlNode::Kind::text)
                continue;
            CSSRewrite rewrite = rewriteCSS(node->data(), allowRemote, result, hosts);
            for (RemovedTracker& tracker : rewrite.trackers)
                result.removedTrackers.push_back(std::move(tracker));
            result.blockedRemoteCount += rewrite.count;
            // Rewriting can join "<" and "/style" across a removed comment or import.
            std::string text = neutraliseStyleEnd(std::move(rewrite.text));
            if (text != node->data())
                node->setData(std::move(text));
        }
    }
}

} // namespace tolvex
