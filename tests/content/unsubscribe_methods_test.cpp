/*
 * Checks how a list's unsubscribe header becomes one chosen method: an email, a one-click request
 * or a web page. parse is tested for its order of preference among several entries, fromMailto for
 * reading a single mailto link, and explanation for the sentence shown for each method. Small
 * builders make the expected values, and a printer makes failed comparisons readable.
 */
#include "content/unsubscribe_method.h"

#include <gtest/gtest.h>

namespace tolvex {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the type's own
// namespace and not in the unnamed one below. The last branch assumes a WebPage; std::get would
// throw for a further alternative.
void PrintTo(const UnsubscribeMethod& method, std::ostream* out) {
    if (const auto* e = std::get_if<UnsubscribeMethod::Email>(&method.value)) {
        *out << "email(" << e->to << ", " << e->subject << ", " << e->body << ")";
    } else if (const auto* o = std::get_if<UnsubscribeMethod::OneClick>(&method.value)) {
        *out << "oneClick(" << o->url << ")";
    } else {
        *out << "webPage(" << std::get<UnsubscribeMethod::WebPage>(method.value).url << ")";
    }
}

namespace {

using Method = UnsubscribeMethod;

struct ParseCase {
    const char* name;
    std::optional<std::string> header;
    // Says whether one-click is on offer. It matters only together with an https entry: with http
    // alone the choice falls to mailto, then to a page.
    bool oneClick;
    std::optional<Method> expected;
};

Method oneClick(std::string url) {
    return Method{Method::OneClick{std::move(url)}};
}
Method page(std::string url) {
    return Method{Method::WebPage{std::move(url)}};
}
// The defaults are what fromMailto gives when a link names no subject or body, so email(address)
// in a table also asserts those defaults.
Method email(std::string to, std::string subject = "unsubscribe", std::string body = "") {
    return Method{Method::Email{std::move(to), std::move(subject), std::move(body)}};
}

TEST(UnsubscribeParse, PicksByPreference) {
    const ParseCase cases[] = {
        {"no header", std::nullopt, true, std::nullopt},
        {"https and mailto, flag set", "<https://list.example/u?id=7>, <mailto:leave@list.example>", true,
         oneClick("https://list.example/u?id=7")},
        {"https and mailto, flag clear", "<https://list.example/u?id=7>, <mailto:leave@list.example>", false,
         email("leave@list.example")},
        {"mailto listed first still loses to one-click", "<mailto:leave@list.example>, <https://l.example/u>",
         true, oneClick("https://l.example/u")},
        {"flag with only http falls to mailto", "<http://l.example/u>, <mailto:leave@l.example>", true,
         email("leave@l.example")},
        {"flag with only http and no mailto", "<http://l.example/u>", true, page("http://l.example/u")},
        {"https page before http page", "<http://a.example/u>, <https://b.example/u>", false,
         page("https://b.example/u")},
        {"entry without angle brackets ignored", "https://l.example/u", true, std::nullopt},
        {"bare entry beside a bracketed one", "https://a.example/u, <http://b.example/u>", true,
         page("http://b.example/u")},
        {"scheme in capitals", "<HTTPS://L.example/u>", true, oneClick("HTTPS://L.example/u")},
        {"mailto in capitals", "<MAILTO:leave@l.example>", false, email("leave@l.example")},
        {"blanks inside the brackets", "< \thttps://l.example/u\t >", true, oneClick("https://l.example/u")},
        {"folded header", "<mailto:leave@l.example>,\r\n <https://l.example/u>", false,
         email("leave@l.example")},
        {"only white space", " \t\r\n ", true, std::nullopt},
        {"only commas", ",,,", true, std::nullopt},
        {"comma inside brackets breaks the entry", "<mailto:a@l.example?subject=x,y>", false, std::nullopt},
        {"text the URL parser rejects", "<https://l.example/a b>, <http://l.example/ok>", true,
         page("http://l.example/ok")},
        {"other schemes passed over", "<ftp://l.example/u>, <tel:+123>", true, std::nullopt},
        {"first mailto without at sign, second not tried", "<mailto:nobody>, <mailto:leave@l.example>", false,
         std::nullopt},
        {"first mailto without at sign falls through to a page",
         "<mailto:nobody>, <mailto:leave@l.example>, <https://l.example/u>", false,
         page("https://l.example/u")},
    };
    // The case name is printed on failure, as the header alone would not tell which rule broke.
    for (const auto& c : cases) {
        EXPECT_EQ(Method::parse(c.header, c.oneClick), c.expected) << c.name;
    }
}

TEST(UnsubscribeMailto, ReadsRecipientSubjectAndBody) {
    // Field names ignore case, values are percent-decoded and the first of two subjects wins. An
    // empty subject counts as none and becomes "unsubscribe", while an empty body stays empty. The
    // recipient must be in the path, where %40 may stand for the at sign; a to field in the query
    // does not replace it.
    const struct {
        const char* url;
        std::optional<Method> expected;
    } cases[] = {
        {"mailto:leave@l.example", email("leave@l.example")},
        {"mailto:leave@l.example?subject=", email("leave@l.example")},
        {"mailto:leave@l.example?subject", email("leave@l.example")},
        {"mailto:leave@l.example?Subject=Remove%20me&BODY=bye", email("leave@l.example", "Remove me", "bye")},
        {"mailto:leave@l.example?body=", email("leave@l.example", "unsubscribe", "")},
        {"mailto:leave@l.example?subject=first&subject=second", email("leave@l.example", "first")},
        {"mailto:leave%40l.example", email("leave@l.example")},
        {"mailto:nobody", std::nullopt},
        {"mailto:?to=leave@l.example", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Method::fromMailto(c.url), c.expected) << c.url;
    }
}

TEST(UnsubscribeExplanation, NamesTheHostOrTheList) {
    EXPECT_EQ(email("leave@l.example").explanation(),
              "An unsubscribe email is sent from your account to leave@l.example.");
    // Just the host is named, without the path or the query, which may hold the subscriber's id.
    EXPECT_EQ(oneClick("https://news.example.com/u?x=1").explanation(),
              "A single request goes to news.example.com. No page opens and no cookies are sent.");
    EXPECT_EQ(page("http://news.example.com/u").explanation(),
              "This list only offers a web page. It opens in your browser, so news.example.com will see "
              "your visit.");
    // With a single slash the URL has no host, so the sentence falls back to "the list" and stays
    // readable. The web page wording below does the same for an empty host between slashes.
    EXPECT_EQ(oneClick("https:/no-host").explanation(),
              "A single request goes to the list. No page opens and no cookies are sent.");
    EXPECT_EQ(page("https:///path").explanation(),
              "This list only offers a web page. It opens in your browser, so the list will see your visit.");
}

} // namespace
} // namespace tolvex
