#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// A URL or relative reference, read the way a browser reads an address written in a page: TAB, LINE
// FEED and CARRIAGE RETURN are dropped, leading and trailing spaces and control characters trimmed;
// for the schemes http, https, ws, wss and ftp (and for references without a scheme) backslashes
// count as slashes and any run of slashes after "scheme:" starts the authority; bytes that RFC 3986
// does not allow (spaces, quotes, non-ASCII...) are percent-encoded. The result is held as its
// normalised text with the ranges of its components. Immutable; safe to share between threads.
class Url {
public:
    struct QueryItem {
        std::string name;                 // percent-decoded
        std::optional<std::string> value; // percent-decoded; none when the item has no "="
        std::string raw;                  // the item exactly as written in the query
        bool operator==(const QueryItem&) const = default;
    };

    // None when the text is not a URL or a relative reference.
    static std::optional<Url> parse(std::string_view text);

    // The normalised text (the absolute text when the URL has a scheme).
    const std::string& toString() const { return text_; }

    std::optional<std::string> scheme() const;   // lower case
    std::optional<std::string> userInfo() const; // as written, e.g. "user:pass"
    std::optional<std::string> host() const;     // as written; IPv6 literals keep their brackets
    std::optional<int> port() const;
    std::string path() const;                    // as written, may be empty
    std::optional<std::string> query() const;    // without "?"
    std::optional<std::string> fragment() const; // without "#"
    bool isAbsolute() const { return scheme_.has_value(); }

    // The query cut at "&", each item at its first "="; empty when there is no query or it is empty.
    std::vector<QueryItem> queryItems() const;

    // The same URL with its query replaced by a raw query text (none: no "?" at all). None when the
    // result is not a valid URL.
    std::optional<Url> withQuery(const std::optional<std::string>& rawQuery) const;

    // This reference resolved against an absolute base (RFC 3986, section 5). None when the base is
    // not absolute or resolving fails.
    std::optional<Url> resolvedAgainst(const Url& base) const;

    static std::string percentDecode(std::string_view text);

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    std::string slice(const std::optional<Range>& range) const;

    std::string text_;
    std::optional<Range> scheme_;
    std::optional<Range> userInfo_;
    std::optional<Range> host_;
    std::optional<Range> port_;
    Range path_;
    std::optional<Range> query_;
    std::optional<Range> fragment_;
};

} // namespace tolvex
