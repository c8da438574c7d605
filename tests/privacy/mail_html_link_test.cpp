// Link cleaning and the link checks of cleaned HTML.
#include <gtest/gtest.h>

#include <string>

#include "platform/url.h"
#include "privacy/link_cleaner.h"
#include "privacy/mail_html_pipeline.h"

namespace tolvex {
namespace {

// One cleaner is built on the first call from the default names and prefixes and then shared, so
// the returned reference stays valid for the whole run. Only the parameter checks use it directly;
// the later link tests reach cleaning through the pipeline's output.
const LinkCleaner& cleaner() {
    static const LinkCleaner instance(LinkCleaner::defaultTrackingParameters(),
                                      LinkCleaner::defaultTrackingPrefixes());
    return instance;
}

// Names match whole or by prefix, without regard to case: "UTM_Source" goes, but "myfbclid" and a
// bare "utm" stay. The name is percent-decoded before it is compared, so "utm%5Fid" is removed as
// "utm_id", while kept items such as "z=%41" are not re-encoded.
TEST(MailHtmlLinkCleaner, RemovesTrackingParameters) {
    struct Case {
        const char* input;
        const char* cleaned;
        // Removed names appear in query order with the sender's capitals, and a repeated parameter
        // is listed once per occurrence.
        std::vector<std::string> removed;
    } cases[] = {
        {"https://e.com/p?UTM_Source=news&x=1", "https://e.com/p?x=1", {"UTM_Source"}},
        {"https://e.com/p?myfbclid=1&utm=2", "https://e.com/p?myfbclid=1&utm=2", {}},
        {"https://e.com/p?utm_source=a&fbclid=b#section",
         "https://e.com/p#section",
         {"utm_source", "fbclid"}},
        {"https://e.com/p?a=1&gclid=x&b=2&mc_eid=y&c=3", "https://e.com/p?a=1&b=2&c=3", {"gclid", "mc_eid"}},
        {"https://e.com/p?utm_medium=a&utm_medium=b", "https://e.com/p", {"utm_medium", "utm_medium"}},
        {"https://e.com/p", "https://e.com/p", {}},
        {"https://e.com/p?", "https://e.com/p?", {}},
        {"https://e.com/p?a=1&b=2", "https://e.com/p?a=1&b=2", {}},
        // kept items survive whole: encoded separators, plus signs, items without a value
        {"https://e.com/p?q=a%26b+c&utm_term=x&flag&pk_campaign=z",
         "https://e.com/p?q=a%26b+c&flag",
         {"utm_term", "pk_campaign"}},
        {"https://u:p@e.com:8080/a/b?utm%5Fid=1&mtm_cid=2&z=%41",
         "https://u:p@e.com:8080/a/b?z=%41",
         {"utm_id", "mtm_cid"}},
        {"https://e.com/p?_hsenc=1&__hstc=2&__hssc=3&__hsfp=4&_hsmi=5&hsCtaTracking=6",
         "https://e.com/p",
         {"_hsenc", "__hstc", "__hssc", "__hsfp", "_hsmi", "hsCtaTracking"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The parse result is dereferenced unchecked, so an input added to this table must be an
        // address that Url::parse accepts.
        const Url url = *Url::parse(c.input);
        const LinkCleaner::Result result = cleaner().clean(url);
        EXPECT_EQ(result.url.toString(), c.cleaned);
        EXPECT_EQ(result.removed, c.removed);
        if (c.removed.empty()) {
            EXPECT_EQ(result.url, url);
        }
    }
    // The size is pinned, so adding or dropping a default parameter means changing this number as
    // well.
    EXPECT_EQ(LinkCleaner::defaultTrackingParameters().size(), 28u);
    EXPECT_TRUE(cleaner().isTrackingParameter("TRKCampaign"));
    EXPECT_FALSE(cleaner().isTrackingParameter("trackid"));
}

struct LinkCase {
    std::string name;
    std::string input;
    std::string body;
    // Number of links whose address lost parameters. Adding a title or a warning does not raise
    // it.
    int cleaned;
};

// The text starts with a space because the expected bodies append it straight after the
// data-tolvex-link-warning attribute and close the tag themselves.
const char* const warning = " style=\"color:#b3261e;font-size:smaller;text-decoration:none\"";

// Needs both body tags, which the pipeline writes even for a fragment. The 6 is the length of
// "<body>": for "<body>x</body>" start is 0 and end is 7, so one character from position 6 is
// returned.
std::string bodyOf(const std::string& html) {
    const auto start = html.find("<body>");
    const auto end = html.rfind("</body>");
    return html.substr(start + 6, end - start - 6);
}

TEST(MailHtmlLinks, CleansTitlesAndWarns) {
    const std::string w = warning;
    const std::string longPath(400, 'a');
    // With "bank.com " in front the link text has 169 characters, enough to skip the domain check,
    // so no warning follows although bank.com is not the host.
    const std::string longText(160, 'x');
    const LinkCase cases[] = {
        {"a link whose only item tracks loses its ?", "<a href='https://shop.com/x?utm_source=n'>Shop</a>",
         "<a href=\"https://shop.com/x\" title=\"Goes to shop.com\nhttps://shop.com/x\">Shop</a>", 1},
        {"a clean link keeps its href as written", "<a href=' https://Shop.com/x?id=1 '>Shop</a>",
         "<a href=\" https://Shop.com/x?id=1 \" title=\"Goes to shop.com\nhttps://Shop.com/x?id=1\">Shop</a>",
         0},
        {"the sender's title is replaced", "<a href='https://a.com/' title='Click'>a.com</a>",
         "<a href=\"https://a.com/\" title=\"Goes to a.com\nhttps://a.com/\">a.com</a>", 0},
        {"own host, www, subdomain and parent domain match",
         "<a href='https://www.a.com/'>a.com www.a.com</a><a href='https://a.com/'>mail.a.com</a>"
         "<a href='https://x.a.com/'>see a.com.</a>",
         "<a href=\"https://www.a.com/\" title=\"Goes to www.a.com\nhttps://www.a.com/\">a.com www.a.com</a>"
         "<a href=\"https://a.com/\" title=\"Goes to a.com\nhttps://a.com/\">mail.a.com</a>"
         "<a href=\"https://x.a.com/\" title=\"Goes to x.a.com\nhttps://x.a.com/\">see a.com.</a>",
         0},
        {"another domain gets the warning",
         "<a href='https://Evil.example/login'>Sign in at <b>PayPal.com</b></a>",
         "<a href=\"https://Evil.example/login\" title=\"Goes to "
         "evil.example\nhttps://Evil.example/login\">Sign in "
         "at <b>PayPal.com</b><span data-tolvex-link-warning=\"evil.example\"" +
             w + "> [goes to evil.example]</span></a>",
         0},
        {"two domains, one of them the host", "<a href='https://b.com/'>a.com or b.com</a>",
         "<a href=\"https://b.com/\" title=\"Goes to b.com\nhttps://b.com/\">a.com or b.com</a>", 0},
        {"a file name is not a domain", "<a href='https://files.com/r'>Report.PDF</a>",
         "<a href=\"https://files.com/r\" title=\"Goes to files.com\nhttps://files.com/r\">Report.PDF</a>",
         0},
        {"a file name after http:// is", "<a href='https://files.com/r'>http://report.pdf</a>",
         "<a href=\"https://files.com/r\" title=\"Goes to "
         "files.com\nhttps://files.com/r\">http://report.pdf<span "
         "data-tolvex-link-warning=\"files.com\"" +
             w + "> [goes to files.com]</span></a>",
         0},
        {"long texts are not checked", "<a href='https://c.com/'>bank.com " + longText + "</a>",
         "<a href=\"https://c.com/\" title=\"Goes to c.com\nhttps://c.com/\">bank.com " + longText + "</a>",
         0},
        {"a user part warns even without a domain in the text",
         "<a href='https://bank.com@evil.com/'>Your bank</a>",
         "<a href=\"https://bank.com@evil.com/\" title=\"Goes to evil.com\nhttps://bank.com@evil.com/\">Your "
         "bank<span data-tolvex-link-warning=\"evil.com\"" +
             w + "> [goes to evil.com]</span></a>",
         0},
        {"a backslash does not hide the real host", "<a href='https://evil.com\\@bank.com/'>bank.com</a>",
         "<a href=\"https://evil.com\\@bank.com/\" title=\"Goes to "
         "evil.com\nhttps://evil.com/@bank.com/\">bank.com<span "
         "data-tolvex-link-warning=\"evil.com\"" +
             w + "> [goes to evil.com]</span></a>",
         0},
        {"zero-width characters inside a domain", "<a href='https://evil.com/'>pay\u200Bpal\u00AD.com</a>",
         "<a href=\"https://evil.com/\" title=\"Goes to "
         "evil.com\nhttps://evil.com/\">pay\u200Bpal\u00AD.com<span "
         "data-tolvex-link-warning=\"evil.com\"" +
             w + "> [goes to evil.com]</span></a>",
         0},
        {"an area gets a title, never a warning",
         "<map><area href='https://evil.com/?fbclid=1' alt='bank.com'></map>",
         "<map><area href=\"https://evil.com/\" alt=\"bank.com\" title=\"Goes to "
         "evil.com\nhttps://evil.com/\"></map>",
         1},
        {"a mailto link gets neither", "<a href='mailto:a@evil.com'>bank.com</a>",
         "<a href=\"mailto:a@evil.com\">bank.com</a>", 0},
        {"a long address is cut in the title only", "<a href='https://l.com/" + longPath + "'>x</a>",
         "<a href=\"https://l.com/" + longPath + "\" title=\"Goes to l.com\nhttps://l.com/" +
             longPath.substr(0, 300 - 14) + "\">x</a>",
         0},
        {"a look-alike warning does not silence the real one",
         "<a href='https://evil.com/'>bank.com<span data-tolvex-link-warning='evil.com'></span></a>",
         "<a href=\"https://evil.com/\" title=\"Goes to evil.com\nhttps://evil.com/\">bank.com<span "
         "data-tolvex-link-warning=\"evil.com\"></span><span data-tolvex-link-warning=\"evil.com\"" +
             w + "> [goes to evil.com]</span></a>",
         0},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MailHTMLPipeline::Result result = MailHTMLPipeline::standard().process(c.input, false);
        // Bodies are compared byte for byte, so attribute order, quoting and the line break inside
        // the title are all part of the expectation.
        EXPECT_EQ(bodyOf(result.html), c.body);
        EXPECT_EQ(result.cleanedLinkCount, c.cleaned);
    }
}

// Domains come back in lower case and in text order, without user part, port, path or surrounding
// punctuation. File names such as notes.txt are left out. The search is bounded: a domain in the
// thirteenth word is not reported.
TEST(MailHtmlLinks, DomainsInLinkText) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"Visit Example.COM today", {"example.com"}},
        {"(www.a.com), \u00ABb.org\u00BB and a.com", {"www.a.com", "b.org", "a.com"}},
        {"https://user@login.bank.co.uk/path?x", {"login.bank.co.uk"}},
        {"notes.txt and site.io:8080/x", {"site.io"}},
        {"one two three four five six seven eight nine ten eleven twelve thirteen.com", {}},
        {"", {}},
        {"e\u2060vil.com", {"evil.com"}},
    };
    for (const auto& [text, domains] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MailHTMLPipeline::domainsInLinkText(text), domains);
    }
    EXPECT_EQ(MailHTMLPipeline::withoutInvisibleCharacters("a\u200Bb\u200Dc\u00ADd\u200Fe\uFEFFf"), "abcdef");
}

} // namespace
} // namespace tolvex
