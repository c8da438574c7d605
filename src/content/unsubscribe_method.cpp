/*
 * Turns a List-Unsubscribe header into one chosen way to leave a list, and words the sentence that
 * explains it. The header is cut at commas, each bracketed entry is parsed by uriparser, and the
 * entries are then searched by scheme in order of preference rather than in header order. A mailto
 * entry is parsed a second time from its text to get the address, subject and body. The web
 * addresses are passed on exactly as they were written in the header.
 */
#include "content/unsubscribe_method.h"

#include "content/link_target.h"
#include "platform/ascii_text.h"

#include <uriparser/Uri.h>

#include <memory>
#include <vector>

namespace tolvex {

namespace {

// One parsed URL; the parser's structure is freed with it.
class ParsedURL {
public:
    // The text is copied to the heap before parsing because uriparser does not copy it: the ranges
    // in uri_ point into that string. The ownership flag is set only after success, so a failed
    // parse leaves the destructor nothing to free.
    static std::optional<ParsedURL> parse(const std::string& text) {
        ParsedURL url(text);
        const char* errorPos = nullptr;
        if (uriParseSingleUriA(&url.uri_, url.text_->c_str(), &errorPos) != URI_SUCCESS) {
            return std::nullopt;
        }
        url.parsed_ = true;
        return url;
    }

    // Copies the parser's structure shallowly, so for a moment both objects point at the same path
    // nodes. Clearing the other's flag leaves one owner and one free. The moved-from object has no
    // text left and may only be destroyed.
    ParsedURL(ParsedURL&& other) noexcept : text_(std::move(other.text_)), uri_(other.uri_) {
        parsed_ = other.parsed_;
        other.parsed_ = false;
    }
    ParsedURL(const ParsedURL&) = delete;
    ParsedURL& operator=(const ParsedURL&) = delete;
    ParsedURL& operator=(ParsedURL&&) = delete;
    ~ParsedURL() {
        if (parsed_) {
            uriFreeUriMembersA(&uri_);
        }
    }

    const std::string& text() const { return *text_; }
    std::string scheme() const { return range(uri_.scheme); }
    std::string host() const { return range(uri_.hostText); }

    // The path as written (escapes kept), without scheme, authority, query or fragment.
    std::string path() const {
        std::string result;
        const bool rooted = uri_.absolutePath || uri_.hostText.first != nullptr;
        bool first = true;
        for (const UriPathSegmentA* segment = uri_.pathHead; segment != nullptr; segment = segment->next) {
            if (!first || rooted) {
                result += '/';
            }
            result += range(segment->text);
            first = false;
        }
        return result;
    }

    // Query items in order: names and values unescaped; a missing value reads as empty.
    std::vector<std::pair<std::string, std::string>> queryItems() const {
        std::vector<std::pair<std::string, std::string>> items;
        if (uri_.query.first == nullptr) {
            return items;
        }
        UriQueryListA* list = nullptr;
        int count = 0;
        if (uriDissectQueryMallocA(&list, &count, uri_.query.first, uri_.query.afterLast) != URI_SUCCESS) {
            return items;
        }
        // Keys and values are copied out first, because freeing the list also frees its strings.
        // An item without "=" has a null value.
        for (const UriQueryListA* item = list; item != nullptr; item = item->next) {
            items.emplace_back(item->key ? item->key : "", item->value ? item->value : "");
        }
        uriFreeQueryListA(list);
        return items;
    }

private:
    explicit ParsedURL(const std::string& text) : text_(std::make_unique<std::string>(text)) {}

    // A component that is absent from the URL has null pointers and reads as empty; afterLast
    // points one past its last character.
    static std::string range(const UriTextRangeA& r) {
        if (r.first == nullptr || r.afterLast == nullptr) {
            return {};
        }
        return std::string(r.first, r.afterLast);
    }

    // Held on the heap so that the parser's pointers into it survive a move.
    std::unique_ptr<std::string> text_;
    UriUriA uri_{};
    // True only while this object owns the memory that the parser allocated.
    bool parsed_ = false;
};

// The fallback keeps the sentence readable when the address does not parse or has no host.
std::string hostOrList(const std::string& url) {
    const auto parsed = ParsedURL::parse(url);
    const std::string host = parsed ? parsed->host() : std::string();
    return host.empty() ? std::string("the list") : host;
}

} // namespace

std::optional<UnsubscribeMethod> UnsubscribeMethod::parse(const std::optional<std::string>& listUnsubscribe,
                                                          bool listUnsubscribePost) {
    if (!listUnsubscribe) {
        return std::nullopt;
    }

    std::vector<ParsedURL> urls;
    std::size_t start = 0;
    // The last piece runs to the end of the value and sets start to size + 1, which ends the loop.
    // An empty value yields one empty piece, which is skipped below.
    while (start <= listUnsubscribe->size()) {
        auto comma = listUnsubscribe->find(',', start);
        if (comma == std::string::npos) {
            comma = listUnsubscribe->size();
        }
        const std::string piece(trimmedASCII(listUnsubscribe->substr(start, comma - start)));
        start = comma + 1;
        // The length is tested first because front() and back() need a non-empty piece. Entries
        // without brackets are skipped and do not spoil the others.
        if (piece.size() < 2 || piece.front() != '<' || piece.back() != '>') {
            continue;
        }
        auto url = ParsedURL::parse(std::string(trimmedASCII(piece.substr(1, piece.size() - 2), " \t")));
        if (url) {
            urls.push_back(std::move(*url));
        }
    }

    // Schemes are compared in lower case, so "HTTPS:" counts as https. The result points into
    // urls, which must not grow once a pointer has been taken.
    auto firstWithScheme = [&urls](const char* scheme) -> const ParsedURL* {
        for (const auto& url : urls) {
            if (lowercasedASCII(url.scheme()) == scheme) {
                return &url;
            }
        }
        return nullptr;
    };

    const ParsedURL* https = firstWithScheme("https");
    if (listUnsubscribePost && https != nullptr) {
        return UnsubscribeMethod{OneClick{https->text()}};
    }
    // A mailto entry that names no address falls through to the web pages.
    if (const ParsedURL* mailto = firstWithScheme("mailto")) {
        if (auto method = fromMailto(mailto->text())) {
            return method;
        }
    }
    if (https != nullptr) {
        return UnsubscribeMethod{WebPage{https->text()}};
    }
    if (const ParsedURL* http = firstWithScheme("http")) {
        return UnsubscribeMethod{WebPage{http->text()}};
    }
    return std::nullopt;
}

std::optional<UnsubscribeMethod> UnsubscribeMethod::fromMailto(const std::string& url) {
    const auto parsed = ParsedURL::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    const std::string path = parsed->path();
    const std::string to = LinkTarget::strictPercentDecode(path).value_or(path);
    if (to.find('@') == std::string::npos) {
        return std::nullopt;
    }

    std::optional<std::string> subject;
    std::optional<std::string> body;
    for (const auto& [name, value] : parsed->queryItems()) {
        const std::string key = lowercasedASCII(name);
        // Field names match in any case and the first of a repeated field wins, even when it is
        // empty. Fields other than these two are ignored.
        if (key == "subject" && !subject) {
            subject = value;
        } else if (key == "body" && !body) {
            body = value;
        }
    }
    // A missing subject and an empty one, as in "?subject=", both become "unsubscribe"; a missing
    // body stays empty.
    return UnsubscribeMethod{
        Email{to, subject && !subject->empty() ? *subject : "unsubscribe", body.value_or("")}};
}

std::string UnsubscribeMethod::explanation() const {
    if (const auto* email = std::get_if<Email>(&value)) {
        return "An unsubscribe email is sent from your account to " + email->to + ".";
    }
    if (const auto* oneClick = std::get_if<OneClick>(&value)) {
        return "A single request goes to " + hostOrList(oneClick->url) +
               ". No page opens and no cookies are sent.";
    }
    // The other two alternatives have returned by now, so only a web page is left.
    const auto& page = std::get<WebPage>(value);
    return "This list only offers a web page. It opens in your browser, so " + hostOrList(page.url) +
           " will see your visit.";
}

} // namespace tolvex
