// The URL facility and the HTML document layer under the cleaning pipeline.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/url.h"
#include "privacy/html/html_depth_limiter.h"
#include "privacy/html/html_document.h"
#include "privacy/html/html_parse_error.h"

namespace tolvex {
namespace {

// Seconds of processor time this thread has used: unlike the wall clock, other work on a loaded machine
// does not add to it.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct UrlCase {
    const char* input;
    const char* text; // nullptr: not a URL
    const char* scheme;
    const char* host;
    const char* userInfo;
};

TEST(Url, ReadsAddressesTheWayABrowserDoes) {
    const UrlCase cases[] = {
        {"https://Example.COM:8080/a/b?x=1#f", "https://Example.COM:8080/a/b?x=1#f", "https", "Example.COM",
         nullptr},
        {"  https://e.com/\t\n ", "https://e.com/", "https", "e.com", nullptr},
        {"HTTP://e.com", "http://e.com", "http", "e.com", nullptr},
        // backslashes and missing or extra slashes after a web scheme, as browsers read them
        {"http://evil.com\\@bank.com/", "http://evil.com/@bank.com/", "http", "evil.com", nullptr},
        {"https:evil.com/x", "https://evil.com/x", "https", "evil.com", nullptr},
        {"https:///\\evil.com", "https://evil.com", "https", "evil.com", nullptr},
        {"http://user:pw@bank.com@evil.com/", "http://user:pw%40bank.com@evil.com/", "http", "evil.com",
         "user:pw%40bank.com"},
        {"//cdn.example.net/p.gif", "//cdn.example.net/p.gif", nullptr, "cdn.example.net", nullptr},
        {"/relative/path?q", "/relative/path?q", nullptr, nullptr, nullptr},
        {"http://e.com/a b\"c", "http://e.com/a%20b%22c", "http", "e.com", nullptr},
        {"http://e.com/ä?%zz", "http://e.com/%C3%A4?%25zz", "http", "e.com", nullptr},
        {"http://[::1]:80/", "http://[::1]:80/", "http", "[::1]", nullptr},
        {"mailto:a@b.c", "mailto:a@b.c", "mailto", nullptr, nullptr},
        {"http://e.com:port/", nullptr, nullptr, nullptr, nullptr},
        // an empty authority has an empty host, never a position outside the text
        {"http:", "http://", "http", "", nullptr},
        {"https://", "https://", "https", "", nullptr},
        {"//", "//", nullptr, "", nullptr},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<Url> url = Url::parse(c.input);
        if (!c.text) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(), c.text);
        EXPECT_EQ(url->scheme().value_or("<none>"), c.scheme ? c.scheme : "<none>");
        EXPECT_EQ(url->host().value_or("<none>"), c.host ? c.host : "<none>");
        EXPECT_EQ(url->userInfo().value_or("<none>"), c.userInfo ? c.userInfo : "<none>");
    }
}

TEST(Url, ComponentsQueryItemsAndResolving) {
    const Url url = *Url::parse("https://h.com:8443/p/q?a=1&b&c=x%26y&=e#frag");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/p/q");
    EXPECT_EQ(url.query(), "a=1&b&c=x%26y&=e");
    EXPECT_EQ(url.fragment(), "frag");
    const std::vector<Url::QueryItem> items = url.queryItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (Url::QueryItem{"a", "1", "a=1"}));
    EXPECT_EQ(items[1], (Url::QueryItem{"b", std::nullopt, "b"}));
    EXPECT_EQ(items[2], (Url::QueryItem{"c", "x&y", "c=x%26y"}));
    EXPECT_EQ(items[3], (Url::QueryItem{"", "e", "=e"}));

    EXPECT_EQ(url.withQuery(std::nullopt)->toString(), "https://h.com:8443/p/q#frag");
    EXPECT_EQ(url.withQuery("z=9")->toString(), "https://h.com:8443/p/q?z=9#frag");

    const Url base = *Url::parse("https://h.com/dir/page.html");
    EXPECT_EQ(Url::parse("../img/a.png")->resolvedAgainst(base)->toString(), "https://h.com/img/a.png");
    EXPECT_EQ(Url::parse("//other.org/x")->resolvedAgainst(base)->toString(), "https://other.org/x");
    EXPECT_FALSE(Url::parse("a")->resolvedAgainst(*Url::parse("/relative")));
    EXPECT_EQ(Url::percentDecode("a%20b%zz%4"), "a b%zz%4");
}

std::string bodyOf(const std::string& serialized) {
    const auto start = serialized.find("<body>");
    const auto end = serialized.rfind("</body>");
    return serialized.substr(start + 6, end - start - 6);
}

TEST(HtmlDocument, ParsesAWholeDocumentAndWritesItBack) {
    struct Case {
        const char* input;
        const char* serialized;
    } cases[] = {
        {"", "<html><head></head><body></body></html>"},
        {"<!doctype html><p>Hi", "<!DOCTYPE html><html><head></head><body><p>Hi</p></body></html>"},
        {"<P CLASS=x ID='y'>a &amp; b &lt; c&nbsp;d</P>",
         "<html><head></head><body><p class=\"x\" id=\"y\">a &amp; b &lt; c&nbsp;d</p></body></html>"},
        {"<img alt='say \"hi\" & <bye>'><br>", "<html><head></head><body><img alt=\"say &quot;hi&quot; &amp; "
                                               "&lt;bye&gt;\"><br></body></html>"},
        {"<table><tr><td>x</table>",
         "<html><head></head><body><table><tbody><tr><td>x</td></tr></tbody></table></body></html>"},
        {"<style>a > b { color: red }</style>",
         "<html><head><style>a > b { color: red }</style></head><body></body></html>"},
        {"<pre>\n\nx</pre>", "<html><head></head><body><pre>\n\nx</pre></body></html>"},
        {"<custom-tag data-x=1>t</custom-tag>",
         "<html><head></head><body><custom-tag data-x=\"1\">t</custom-tag></body></html>"},
        {"<svg><Path D='M0'/><a xlink:href='#x'>y</a></svg>",
         "<html><head></head><body><svg><path d=\"M0\"/><a xlink:href=\"#x\">y</a></svg></body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const HtmlDocument document = HtmlDocument::parse(c.input);
        const std::string once = document.serialize();
        EXPECT_EQ(once, c.serialized);
        // What we write reads back as the same document.
        EXPECT_EQ(HtmlDocument::parse(once).serialize(), once);
    }
}

// Documents parsed at the same time on several threads, and one while another is held, each come out as
// the document parsed alone: the memory of documents gone is used again, never while in use.
TEST(HtmlDocument, DocumentsParsedAtOnceOnSeveralThreadsAreEachTheirOwn) {
    std::vector<std::string> documents;
    for (const int rows : {1, 30, 400, 3000, 12000}) {
        std::string html = "<table>";
        for (int row = 0; row < rows; ++row)
            html += "<tr><td class=\"c" + std::to_string(row % 7) + "\" style=\"padding:4px\">" +
                    std::to_string(rows) + " row " + std::to_string(row) + " &amp; text</td></tr>";
        documents.push_back(html + "</table>");
    }
    std::vector<std::string> alone;
    for (const std::string& html : documents)
        alone.push_back(HtmlDocument::parse(html).serialize());

    std::atomic<int> differing = 0;
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (std::size_t pass = 0; pass < 3 * documents.size(); ++pass) {
                const std::size_t first = (thread + pass) % documents.size();
                const std::size_t second = (first + 1 + thread) % documents.size();
                const HtmlDocument held = HtmlDocument::parse(documents[first]);
                const HtmlDocument next = HtmlDocument::parse(documents[second]);
                differing += next.serialize() != alone[second];
                differing += held.serialize() != alone[first];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(differing, 0);
}

TEST(HtmlDocument, SelectsTextAndEditsTheTree) {
    HtmlDocument document = HtmlDocument::parse(
        "<div id=a><img src=1><input type=IMAGE src=2><input type=text><form><b>x</b> <i>y</i></form>"
        "<p>  Fish\n &amp;\tchips </p></div>");
    EXPECT_EQ(document.select("img, input[type=image]").size(), 2u);
    EXPECT_EQ(document.select("[src]").size(), 2u);
    EXPECT_EQ(document.select("input[type=\"text\"]").size(), 1u);
    EXPECT_EQ(document.select("*").size(), 11u);
    EXPECT_THROW(document.select("div > p"), HtmlParseError);
    EXPECT_THROW(document.select("a[href"), HtmlParseError);

    EXPECT_EQ(document.select("p").front()->text(), "Fish & chips");
    document.select("form").front()->unwrap();
    EXPECT_EQ(bodyOf(document.serialize()),
              "<div id=\"a\"><img src=\"1\"><input type=\"IMAGE\" src=\"2\"><input type=\"text\"><b>x</b> "
              "<i>y</i><p>  Fish\n &amp;\tchips </p></div>");

    HtmlNode* div = document.select("div").front();
    const std::vector<HtmlAttribute> snapshot = div->attributes();
    div->setAttribute("title", "t");
    div->setAttribute("ID", "b");
    div->removeAttribute("title");
    EXPECT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(div->attribute("id"), "b");
    HtmlNode* span = div->appendElement("span");
    span->setAttribute("data-k", "v");
    span->setText("<new>");
    document.select("img").front()->remove();
    EXPECT_EQ(document.select("img").size(), 0u);
    EXPECT_NE(document.serialize().find("<span data-k=\"v\">&lt;new&gt;</span></div>"), std::string::npos);
}

TEST(HtmlDocument, RefusesRawTextThatWouldEndItsElement) {
    for (const char* sheet : {"a{}</style><script>x()</script>", "x</STYLE ", "x</stylez"}) {
        SCOPED_TRACE(sheet);
        HtmlDocument document = HtmlDocument::parse("<style>a{}</style>");
        document.select("style").front()->firstChild()->setData(sheet);
        EXPECT_THROW(document.serialize(), HtmlParseError);
    }
    HtmlDocument document = HtmlDocument::parse("<p><!--a--></p>");
    document.select("p").front()->firstChild()->setData("x--><script>");
    EXPECT_THROW(document.serialize(), HtmlParseError);
}

TEST(HtmlDocument, DeepNestingCostsNoStackAndLinearTime) {
    auto nested = [](std::size_t depth) {
        std::string html;
        for (std::size_t i = 0; i < depth; ++i)
            html += "<div>";
        html += "deep";
        for (std::size_t i = 0; i < depth; ++i)
            html += "</div>";
        return html;
    };
    auto timed = [&](std::size_t depth) {
        const std::string html = nested(depth);
        const double start = threadSeconds();
        HtmlDocument document = HtmlDocument::parse(html);
        EXPECT_EQ(document.text(), "deep");
        EXPECT_EQ(document.select("div").size(), HtmlDepthLimiter::maxDepth);
        const std::string out = document.serialize();
        EXPECT_NE(out.find("deep"), std::string::npos);
        return threadSeconds() - start;
    };
    const double small = timed(50000);
    const double large = timed(200000);
    // Four times the input may cost a little more than four times the time, never the square.
    EXPECT_LT(large, small * 8 + 0.5);
}

TEST(HtmlDepthLimiter, LeavesOrdinaryMarkupAlone) {
    const char* documents[] = {
        "<p>one<p>two<ul><li>a<li>b</ul><table><tr><td>1<td>2<tr><td>3</table>",
        "<!--[if mso]><table><tr><td><![endif]--><div>x</div><!--[if mso]></td></tr></table><![endif]-->",
        "<style>a<b{}</style><script>if (a<b) {}</script><div title='<div>'>x</div>",
        "<svg><path d='M0'/><g><circle/></g></svg><br/><img src=x />",
    };
    for (const char* html : documents)
        EXPECT_EQ(HtmlDepthLimiter::limit(html), html);
}

TEST(HtmlDepthLimiter, CannotBeFooledIntoLettingNestingThrough) {
    // Each pattern nests elements in the parser while offering end tags that close nothing there.
    const char* units[] = {
        "<div></span>",                                       // an end tag with nothing to close
        "<span><div></span>",                                 // an end tag stopped by a special element
        "<div><!--</div>-->",                                 // an end tag inside a comment
        "<div><script></div></script>",                       // an end tag inside raw text
        "<div><script><!--<script></div></script>x</script>", // an escaped script
        "<div><svg><![CDATA[</div>]]></svg>",                 // CDATA in foreign content
        "<div><a title=\"</div>\">",                          // an end tag inside an attribute value
        "<svg><div/>",                                        // self-closing syntax outside foreign content
    };
    for (const char* unit : units) {
        SCOPED_TRACE(unit);
        std::string html;
        for (int i = 0; i < 3000; ++i)
            html += unit;
        const double start = threadSeconds();
        HtmlDocument document = HtmlDocument::parse(html);
        std::size_t deepest = 0;
        for (HtmlNode* element : document.allElements()) {
            std::size_t depth = 0;
            for (HtmlNode* up = element; up; up = up->parent())
                ++depth;
            deepest = std::max(deepest, depth);
        }
        EXPECT_LE(deepest, 3 * HtmlDepthLimiter::maxDepth);
        EXPECT_LT(threadSeconds() - start, 5.0);
    }
}

} // namespace
} // namespace tolvex
