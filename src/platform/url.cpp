/*
 * Turns an address text into a normalised text plus the positions of its components. normalise()
 * repairs the input, uriparser checks it and finds the parts, and parse() turns the resulting
 * pointers into offsets, from which the accessors cut their results. Offsets, unlike pointers,
 * stay valid when a Url is copied or moved. withQuery() and resolvedAgainst() build a new text and
 * send it through parse() again, so what they return has passed the same steps.
 */
#include "platform/url.h"

#include <uriparser/Uri.h>

#include <array>
#include <memory>

#include "platform/ascii_text.h"

namespace tolvex {

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Length of a leading "scheme:" (scheme only, without the colon), or 0 when the text has none.
std::size_t schemeLength(std::string_view text) {
    // "localhost:80" gives 9, since a host before a colon can't be told from a scheme here;
    // "a/b:c" gives 0, as the slash ends the search.
    if (text.empty() || !isAsciiAlpha(text[0]))
        return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return i;
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

bool isSpecialScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Square brackets may stand only in the authority, around an IP literal. "%", "#" and "@" depend
// on their surroundings, so normalise() looks at them before asking here.
bool needsEscape(unsigned char c, bool inAuthority) {
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return true;
    case '[':
    case ']':
        return !inAuthority;
    default:
        return false;
    }
}

// Browser-like clean-up of an address text into something RFC 3986 accepts (see the class comment).
std::string normalise(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            text += c;
    std::size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20)
        ++first;
    std::size_t last = text.size();
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20)
        --last;
    text = text.substr(first, last - first);

    const std::size_t schemeLen = schemeLength(text);
    const std::string scheme = lowercasedASCII(text.substr(0, schemeLen));
    const bool special = schemeLen == 0 || isSpecialScheme(scheme);

    std::string rest = schemeLen ? text.substr(schemeLen + 1) : text;
    if (special) {
        // Only the part before the query or fragment is changed; a backslash after that is escaped
        // as "%5C" below.
        const std::size_t stop = rest.find_first_of("?#");
        for (std::size_t i = 0; i < rest.size() && i < stop; ++i)
            if (rest[i] == '\\')
                rest[i] = '/';
        if (schemeLen) {
            std::size_t slashes = 0;
            while (slashes < rest.size() && rest[slashes] == '/')
                ++slashes;
            rest = "//" + rest.substr(slashes);
        }
    }

    std::string out = schemeLen ? scheme + ":" : std::string();
    // An index into `rest`, one past the authority; 0 means there is none.
    std::size_t authorityEnd = 0;
    if (rest.rfind("//", 0) == 0) {
        authorityEnd = rest.find_first_of("/?#", 2);
        if (authorityEnd == std::string::npos)
            authorityEnd = rest.size();
    }
    // Every "@" of the authority but the last belongs to the user part.
    std::size_t lastAt = std::string::npos;
    if (authorityEnd) {
        // In "//a@b@c" this finds index 5, so the "@" at 3 is escaped and the text becomes
        // "//a%40b@c".
        const std::size_t at = rest.rfind('@', authorityEnd - 1);
        if (at != std::string::npos && at >= 2)
            lastAt = at;
    }
    bool seenHash = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        const bool inAuthority = i < authorityEnd;
        // A "%" without two hex digits after it becomes "%25", so "100%" ends as "100%25". Valid
        // escapes stay as they are, so normalising a text again doesn't escape them twice.
        if (c == '%' && !(i + 2 < rest.size() && isHexDigit(rest[i + 1]) && isHexDigit(rest[i + 2]))) {
            appendEscaped(out, c);
        } else if (c == '@' && inAuthority && i != lastAt) {
            appendEscaped(out, c);
        } else if (c == '#' && seenHash) {
            // Only the first "#" starts the fragment; RFC 3986 allows no further one inside it.
            appendEscaped(out, c);
        } else if (needsEscape(c, inAuthority)) {
            appendEscaped(out, c);
        } else {
            if (c == '#' && !inAuthority)
                seenHash = true;
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Frees what uriparser allocated, on every way out; `parsed` is set only after a call has
// succeeded. Don't copy a holder: both would free the same members.
struct UriHolder {
    UriUriA uri{};
    bool parsed = false;
    ~UriHolder() {
        if (parsed)
            uriFreeUriMembersA(&uri);
    }
};

} // namespace

std::optional<Url> Url::parse(std::string_view input) {
    Url url;
    url.text_ = normalise(input);
    UriHolder holder;
    const char* errorPos = nullptr;
    // The ranges uriparser fills in point into this buffer, so text_ must stay unchanged until
    // they have become offsets.
    const char* begin = url.text_.c_str();
    if (uriParseSingleUriExA(&holder.uri, begin, begin + url.text_.size(), &errorPos) != URI_SUCCESS)
        return std::nullopt;
    holder.parsed = true;
    const UriUriA& uri = holder.uri;
    const char* end = begin + url.text_.size();
    // An empty component may point at a constant outside our text: such a range has no position.
    auto range = [begin, end](const UriTextRangeA& r) -> std::optional<Range> {
        if (!r.first || r.first < begin || r.first > end || r.afterLast < r.first || r.afterLast > end)
            return std::nullopt;
        return Range{static_cast<std::size_t>(r.first - begin),
                     static_cast<std::size_t>(r.afterLast - begin)};
    };
    url.scheme_ = range(uri.scheme);
    url.userInfo_ = range(uri.userInfo);
    url.host_ = range(uri.hostText);
    if (!url.host_ && uri.hostText.first) {
        // An empty authority ("http://"): the empty host sits right after the two slashes.
        const std::size_t slashes = url.scheme_ ? url.scheme_->end + 1 : 0;
        if (url.text_.compare(slashes, 2, "//") == 0)
            url.host_ = Range{slashes + 2, slashes + 2};
    }
    url.port_ = range(uri.portText);
    url.query_ = range(uri.query);
    url.fragment_ = range(uri.fragment);
    if (url.host_ && (uri.hostData.ip6 || uri.hostData.ipFuture.first)) {
        // Keep the brackets of an IP literal in the host.
        url.host_->begin -= 1;
        url.host_->end += 1;
    }
    std::size_t pathBegin = 0;
    if (url.port_)
        pathBegin = url.port_->end;
    else if (url.host_)
        pathBegin = url.host_->end;
    else if (url.scheme_)
        pathBegin = url.scheme_->end + 1;
    if (url.host_ && !url.port_ && pathBegin < url.text_.size() && url.text_[pathBegin] == ':')
        ++pathBegin; // an empty port
    // The query is checked first because a fragment, if there is one, follows it; the 1 taken off
    // leaves out the "?" or "#".
    std::size_t pathEnd = url.text_.size();
    if (url.query_)
        pathEnd = url.query_->begin - 1;
    else if (url.fragment_)
        pathEnd = url.fragment_->begin - 1;
    url.path_ = Range{pathBegin, std::max(pathBegin, pathEnd)};
    return url;
}

std::string Url::slice(const std::optional<Range>& range) const {
    if (!range)
        return {};
    return text_.substr(range->begin, range->end - range->begin);
}

std::optional<std::string> Url::scheme() const {
    if (!scheme_)
        return std::nullopt;
    return lowercasedASCII(slice(scheme_));
}

std::optional<std::string> Url::userInfo() const {
    if (!userInfo_)
        return std::nullopt;
    return slice(userInfo_);
}

std::optional<std::string> Url::host() const {
    if (!host_)
        return std::nullopt;
    return slice(host_);
}

std::optional<int> Url::port() const {
    if (!port_ || port_->begin == port_->end)
        return std::nullopt;
    const std::string digits = slice(port_);
    // Nine digits fit an int, so std::stoi can't overflow here; uriparser lets only digits into a
    // port.
    if (digits.size() > 9)
        return std::nullopt;
    return std::stoi(digits);
}

std::string Url::path() const {
    return text_.substr(path_.begin, path_.end - path_.begin);
}

std::optional<std::string> Url::query() const {
    if (!query_)
        return std::nullopt;
    return slice(query_);
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_)
        return std::nullopt;
    return slice(fragment_);
}

std::vector<Url::QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_ || query_->begin == query_->end)
        return items;
    const std::string_view query(text_.data() + query_->begin, query_->end - query_->begin);
    std::size_t start = 0;
    while (true) {
        // Cutting comes before decoding, so a "%26" inside a value doesn't split it. "a=1&&b"
        // gives three items: a with "1", one with an empty name, and b with no value.
        const std::size_t amp = query.find('&', start);
        const std::string_view raw =
            query.substr(start, amp == std::string_view::npos ? query.npos : amp - start);
        QueryItem item;
        item.raw = std::string(raw);
        const std::size_t equals = raw.find('=');
        if (equals == std::string_view::npos) {
            item.name = percentDecode(raw);
        } else {
            item.name = percentDecode(raw.substr(0, equals));
            item.value = percentDecode(raw.substr(equals + 1));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return items;
}

// A "#" in `rawQuery` must already be escaped, or the fragment would start there. An empty text
// keeps a bare "?".
std::optional<Url> Url::withQuery(const std::optional<std::string>& rawQuery) const {
    std::string rebuilt = text_.substr(0, path_.end);
    if (rawQuery)
        rebuilt += "?" + *rawQuery;
    if (fragment_)
        rebuilt += "#" + slice(fragment_);
    return parse(rebuilt);
}

std::optional<Url> Url::resolvedAgainst(const Url& base) const {
    if (!base.isAbsolute())
        return std::nullopt;
    UriHolder relative;
    UriHolder absoluteBase;
    UriHolder result;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&relative.uri, text_.c_str(), text_.c_str() + text_.size(), &errorPos) !=
        URI_SUCCESS)
        return std::nullopt;
    relative.parsed = true;
    if (uriParseSingleUriExA(&absoluteBase.uri, base.text_.c_str(), base.text_.c_str() + base.text_.size(),
                             &errorPos) != URI_SUCCESS)
        return std::nullopt;
    absoluteBase.parsed = true;
    if (uriAddBaseUriA(&result.uri, &relative.uri, &absoluteBase.uri) != URI_SUCCESS)
        return std::nullopt;
    result.parsed = true;
    int required = 0;
    if (uriToStringCharsRequiredA(&result.uri, &required) != URI_SUCCESS)
        return std::nullopt;
    // The required length leaves out the closing NUL, which uriToStringA also writes: hence one
    // more character here and the resize() after.
    std::string out(static_cast<std::size_t>(required) + 1, '\0');
    if (uriToStringA(out.data(), &result.uri, required + 1, nullptr) != URI_SUCCESS)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(required));
    return parse(out);
}

std::string Url::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, "A"; a broken escape such as "%4" or "%zz" stays as
        // written, and so does "+". Decoding is done once: "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace tolvex
