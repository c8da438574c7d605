/*
 * Tells the reader where each link really goes: it strips tracking parts from the address, writes
 * the destination into the title and appends a visible warning when the link text names another
 * domain. checkLinks drives this; it reads an address with plainWebLink where it can and with the
 * URL parser otherwise, then domainsInLinkText pulls domains from the text and domainMatches
 * compares them with the host. Both sides are in lower case by then. Cleaning comes before the
 * title, so the title shows the cleaned address. The shared RunningResult receives just the number
 * of cleaned links.
 */
#include <array>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/ascii_text.h"
#include "platform/url.h"
#include "privacy/html/html_document.h"
#include "privacy/mail_html_pipeline.h"
#include "privacy/pcre_pattern.h"

namespace tolvex {

namespace {

const PcrePattern& linkDomainPattern() {
    static const PcrePattern pattern(
        R"((?i)^(?:https?://)?(?:[^/@\s]*@)?((?:[a-z0-9-]+\.)+[a-z]{2,24})(?:[:/?#].*)?$)");
    return pattern;
}

constexpr std::size_t titleAddressLength = 300;
// Counted in code points over the whole link text, not per word: 159 are still checked, 160 are
// not.
constexpr std::size_t longestCheckedText = 159;
constexpr std::size_t checkedWords = 12;

// Malformed UTF-8 does not stop the walk: U8_NEXT reports it as a negative value, which becomes
// U+FFFD, and moves on.
std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> points;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        points.push_back(c < 0 ? 0xFFFD : c);
    }
    return points;
}

// U8_APPEND sets the error flag for a value that has no UTF-8 form, such as a surrogate; nothing
// is appended then.
void appendUtf8(std::string& out, UChar32 c) {
    uint8_t buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, c, error);
    if (!error)
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Punctuation that may surround a domain in running text: "(example.com)," is trimmed to
// "example.com". Slash and hyphen are not in the set, so addresses with a path keep their end. The
// two hexadecimal cases are the angle quotation marks « and ».
bool isWordTrimmed(UChar32 c) {
    switch (c) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '<':
    case '>':
    case '"':
    case '\'':
    case 0x00AB:
    case 0x00BB:
        return true;
    default:
        return false;
    }
}

std::string withoutWww(const std::string& host) {
    return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
}

// The dot before the suffix is what makes this a test of whole labels: "mail.example.com" ends
// with "example.com", while "notexample.com" does not. Equal texts give false, so the caller tests
// equality itself.
bool endsWithLabel(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           text[text.size() - suffix.size() - 1] == '.';
}

// Works in both directions: text "example.com" fits host "mail.example.com", and text
// "mail.example.com" fits host "example.com". Two sibling names, such as "a.example.com" and
// "b.example.com", do not match.
bool domainMatches(const std::string& domainText, const std::string& hostText) {
    const std::string domain = withoutWww(domainText);
    const std::string host = withoutWww(hostText);
    return domain == host || endsWithLabel(domain, host) || endsWithLabel(host, domain);
}

bool isASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Counts code points, so a multi-byte character is never cut in half. ASCII has one byte per
// character and takes the short way.
std::string firstCharacters(const std::string& text, std::size_t count) {
    if (isASCII(text))
        return text.substr(0, count);
    std::string out;
    std::size_t taken = 0;
    for (UChar32 c : codePoints(text)) {
        if (taken++ == count)
            break;
        appendUtf8(out, c);
    }
    return out;
}

// endsWithWarning compares this text exactly. After a change here, warnings already present in
// stored HTML are no longer recognised and the link gets a second one.
constexpr std::string_view warningStyle = "color:#b3261e;font-size:smaller;text-decoration:none";

std::string warningText(const std::string& host) {
    return " [goes to " + host + "]";
}

// True when the link already ends with the warning this step writes (HTML cleaned before), so that
// cleaning again does not repeat it. Only an exact copy counts: a look-alike the sender wrote that
// hides or changes the text still gets the real warning after it.
bool endsWithWarning(const HtmlNode& link, const std::string& host) {
    const HtmlNode* last = link.lastChild();
    if (!last || !last->isElement() || last->tagName() != "span")
        return false;
    // Attribute lists are compared in order, so this order must stay the one in which addWarning
    // sets them.
    const std::vector<HtmlAttribute> expected{{"data-tolvex-link-warning", host},
                                              {"style", std::string(warningStyle)}};
    if (last->attributes() != expected)
        return false;
    const HtmlNode* text = last->firstChild();
    // The span must hold a single text node with the exact wording; a further child, even an empty
    // element, makes it a look-alike.
    return text && !text->nextSibling() && text->kind() == HtmlNode::Kind::text &&
           text->data() == warningText(host);
}

void addWarning(HtmlNode& link, const std::string& host) {
    if (endsWithWarning(link, host))
        return;
    HtmlNode* warning = link.appendElement("span");
    warning->setAttribute("data-tolvex-link-warning", host);
    warning->setAttribute("style", std::string(warningStyle));
    warning->setText(warningText(host));
}

} // namespace

// Drops default-ignorable and format characters, such as the zero-width space U+200B, so that a
// domain split by one is read as the reader sees it. Malformed bytes come out as U+FFFD.
std::string MailHTMLPipeline::withoutInvisibleCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (UChar32 c : codePoints(text)) {
        if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_charType(c) == U_FORMAT_CHAR)
            continue;
        appendUtf8(out, c);
    }
    return out;
}

namespace {

// The first checkedWords words of lower-case ASCII text, cut at Unicode white space, punctuation trimmed.
std::vector<std::string> trimmedASCIIWords(std::string_view lowered) {
    // The table has 128 entries and is indexed by byte, so the caller must pass pure ASCII;
    // domainsInLinkText checks that first.
    static const std::array<bool, 128> space = [] {
        std::array<bool, 128> table{};
        for (UChar32 c = 0; c < 128; ++c)
            table[static_cast<std::size_t>(c)] = u_isUWhiteSpace(c);
        return table;
    }();
    std::vector<std::string> words;
    std::size_t at = 0;
    while (words.size() < checkedWords) {
        while (at < lowered.size() && space[static_cast<unsigned char>(lowered[at])])
            ++at;
        if (at == lowered.size())
            break;
        std::size_t end = at;
        while (end < lowered.size() && !space[static_cast<unsigned char>(lowered[end])])
            ++end;
        // A word made of punctuation alone ends up as an empty string. It stays in the list and
        // counts towards the limit, as it does in trimmedWords.
        std::size_t first = at, last = end;
        while (first < last && isWordTrimmed(static_cast<unsigned char>(lowered[first])))
            ++first;
        while (last > first && isWordTrimmed(static_cast<unsigned char>(lowered[last - 1])))
            --last;
        words.emplace_back(lowered.substr(first, last - first));
        at = end;
    }
    return words;
}

// The same for any lower-case text.
std::vector<std::string> trimmedWords(std::string_view lowered) {
    const std::vector<UChar32> points = codePoints(lowered);
    std::vector<std::vector<UChar32>> words;
    std::vector<UChar32> word;
    for (UChar32 c : points) {
        if (u_isUWhiteSpace(c)) {
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from vector has no specified content, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    // The cut comes before trimming, so both word splitters take the same words from the same
    // text.
    if (words.size() > checkedWords)
        words.resize(checkedWords);
    std::vector<std::string> trimmedWords;
    for (const std::vector<UChar32>& rawWord : words) {
        std::size_t first = 0, last = rawWord.size();
        while (first < last && isWordTrimmed(rawWord[first]))
            ++first;
        while (last > first && isWordTrimmed(rawWord[last - 1]))
            --last;
        std::string& trimmed = trimmedWords.emplace_back();
        for (std::size_t i = first; i < last; ++i)
            appendUtf8(trimmed, rawWord[i]);
    }
    return trimmedWords;
}

} // namespace

// Lowers the text, splits it into words and keeps the domain of each word that reads as an
// address. The result is in order of first appearance without duplicates, and is empty when the
// text names no domain.
std::vector<std::string> MailHTMLPipeline::domainsInLinkText(std::string_view text) {
    std::vector<std::string> domains;
    std::string lowered;
    // ASCII holds no invisible character, and lowers the same in every locale but for "I".
    const bool ascii = isASCII(text) && text.find('I') == std::string_view::npos;
    if (ascii)
        lowered = lowercasedASCII(text);
    else
        icu::UnicodeString::fromUTF8(withoutInvisibleCharacters(text)).toLower().toUTF8String(lowered);
    // The lowered text of ASCII has a code point a byte.
    const std::size_t length = ascii ? lowered.size() : codePoints(lowered).size();
    // The limit is tested after invisible characters are gone, so they do not use it up.
    if (length == 0 || length > longestCheckedText)
        return domains;

    for (const std::string& trimmed : ascii ? trimmedASCIIWords(lowered) : trimmedWords(lowered)) {
        // A domain has a dot: words without one need no match.
        if (trimmed.find('.') == std::string::npos)
            continue;
        const auto groups = linkDomainPattern().matchWhole(trimmed);
        if (!groups || groups->size() < 2 || !(*groups)[1])
            continue;
        const std::string domain = *(*groups)[1];
        const std::size_t dot = domain.rfind('.');
        const std::string lastLabel = dot == std::string::npos ? domain : domain.substr(dot + 1);
        // A file name can fit the domain pattern too. When the last label is a known file
        // extension the word counts as a file name, unless it starts with "http" and so is plainly
        // written as an address.
        if (fileExtensions().count(lowercasedASCII(lastLabel)) && trimmed.rfind("http", 0) != 0)
            continue;
        if (std::find(domains.begin(), domains.end(), domain) == domains.end())
            domains.push_back(domain);
    }
    return domains;
}

std::optional<MailHTMLPipeline::PlainWebLink> MailHTMLPipeline::plainWebLink(std::string_view text) {
    if (!text.starts_with("http://") && !text.starts_with("https://"))
        return std::nullopt;
    const std::optional<std::string_view> host = plainWebHost(text);
    if (!host)
        return std::nullopt;
    const std::size_t rest = static_cast<std::size_t>(host->data() - text.data()) + host->size();
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    bool seenHash = false;
    for (std::size_t i = rest; i < text.size(); ++i) {
        switch (text[i]) {
        case '"':
        case '<':
        case '>':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
        case '[':
        case ']':
            return std::nullopt;
        case '%':
            // A percent sign needs two hex digits after it within the text; "%4" at the very end
            // is refused.
            if (!(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])))
                return std::nullopt;
            break;
        case '#':
            if (seenHash)
                return std::nullopt;
            seenHash = true;
            break;
        default:
            break;
        }
    }
    PlainWebLink link{*host, std::nullopt, std::nullopt};
    const std::size_t hash = text.find('#', rest);
    const std::size_t question = text.find('?', rest);
    if (question < hash) {
        link.query = text.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1);
        if (link.query->empty())
            return std::nullopt;
    }
    if (hash != std::string_view::npos) {
        link.fragment = text.substr(hash + 1);
        if (link.fragment->empty())
            return std::nullopt;
    }
    return link;
}

void MailHTMLPipeline::checkLinks(HtmlDocument& document, RunningResult& result,
                                  const std::unordered_set<std::string>& trackingParameters,
                                  const std::vector<std::string>& trackingPrefixes) {
    // Built once for the whole document from the lists passed in, since this is a static step
    // without access to the pipeline's own cleaner.
    const LinkCleaner cleaner(trackingParameters, trackingPrefixes);
    for (HtmlNode* link : document.select("a[href], area[href]")) {
        // 1. Most links are read without the URL parser.
        const std::string_view href = trimmedASCII(link->attributeValue("href").value_or(""));
        LinkCleaner::CleanedText cleaned;
        std::optional<std::string> host;
        bool hasUserInfo = false;
        // hasUserInfo can stay false on this path: plainWebHost refuses a host followed by "@", so
        // an address with a user part reaches the URL parser.
        if (const std::optional<PlainWebLink> plain = plainWebLink(href)) {
            cleaned = cleaner.cleanText(href, plain->query, plain->fragment);
            host = std::string(plain->host);
        } else {
            const std::optional<Url> url = Url::parse(href);
            // Links that cannot be parsed, or that use a scheme other than http and https, such as
            // mailto, are left untouched, title included.
            if (!url)
                continue;
            const std::optional<std::string> scheme = url->scheme();
            if (!scheme || (*scheme != "http" && *scheme != "https"))
                continue;
            cleaned = cleaner.cleanText(*url);
            // Cleaning leaves the host and the user part as they are.
            if (const std::optional<std::string> rawHost = url->host(); rawHost && !rawHost->empty())
                host = lowercasedASCII(*rawHost);
            hasUserInfo = url->userInfo().has_value();
        }
        // 2.
        if (!cleaned.removed.empty()) {
            // The attribute is written when something was removed and otherwise keeps the sender's
            // exact text.
            link->setAttribute("href", cleaned.text);
            ++result.cleanedLinkCount;
        }
        // 3.
        const std::string shown = firstCharacters(cleaned.text, titleAddressLength);
        // Replaces a title the sender wrote, which could name another destination. The host stands
        // on its own line, so a long address cannot push it out of sight.
        link->setAttribute("title", host ? "Goes to " + *host + "\n" + shown : shown);
        // 4.
        if (link->tagName() != "a" || !host)
            continue;
        // 5. to 8.
        const std::vector<std::string> domains = domainsInLinkText(link->text());
        if (hasUserInfo) {
            addWarning(*link, *host);
            continue;
        }
        // Text that names no domain makes no claim that the host could contradict.
        if (domains.empty())
            continue;
        // One matching domain is enough, so text that mentions several is not flagged as long as
        // the real one is among them.
        const bool anyMatch = std::any_of(domains.begin(), domains.end(), [&](const std::string& domain) {
            return domainMatches(domain, *host);
        });
        if (!anyMatch)
            addWarning(*link, *host);
    }
}

} // namespace tolvex
