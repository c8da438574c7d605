// The cleaning pipeline: address kinds, the sanitiser, tracker removal, remote content blocking and
// plain text.
#include <gtest/gtest.h>

#include <string>

#include "privacy/html/html_parse_error.h"
#include "privacy/mail_html_pipeline.h"

namespace tolvex {
namespace {

using Kind = MailHTMLPipeline::URLKind;
using Reason = TrackerRules::Reason;
using Tracker = MailHTMLPipeline::RemovedTracker;

// The tests of this file share one pipeline, built on first use. It is const and process returns
// its counts in a fresh Result, so the cases can run in any order. Most tests compare the
// serialised body through bodyOf and then the counters, which keep sanitised items, blocked loads
// and removed trackers apart.
const MailHTMLPipeline& pipeline() {
    static const MailHTMLPipeline instance = MailHTMLPipeline::standard();
    return instance;
}

std::string bodyOf(const std::string& html) {
    const auto start = html.find("<body>");
    const auto end = html.rfind("</body>");
    // Without this check a missing tag would give npos, and adding 6 to it would wrap to a small
    // offset and cut out the wrong text. Returning the whole input makes a failed comparison show
    // what was really produced.
    if (start == std::string::npos || end == std::string::npos)
        return html;
    return html.substr(start + 6, end - start - 6);
}

TEST(MailHtmlAddresses, KindsOfAddressText) {
    const std::pair<const char*, Kind> cases[] = {
        {"https://e.com/x", Kind::web},
        {"HTTP://E.COM", Kind::web},
        {"//cdn.e.com/x.gif", Kind::web},
        {"\\\\cdn.e.com\\x.gif", Kind::web},
        {"/\\cdn.e.com", Kind::web},
        {"\\/cdn.e.com", Kind::web},
        {"  JaVa\tScr\nipt:alert(1)  ", Kind::other},
        {"mailto:a@b.c", Kind::other},
        {"file:///etc/passwd", Kind::other},
        {"cid:part1@x", Kind::embedded},
        {"DATA:image/png;base64,AAAA", Kind::embedded},
        {"images/logo.png", Kind::relative},
        {"1http://x", Kind::relative},
        {"a b:c", Kind::relative},
        {"/path?q=http://x", Kind::relative},
        {":x", Kind::relative},
        {"", Kind::relative},
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MailHTMLPipeline::urlKind(text), kind);
    }
    // Leading control characters and spaces are trimmed, and tabs and line breaks are dropped
    // anywhere. The DEL character at the end is not trimmed, and so the space before it is no
    // longer at the end and stays too.
    EXPECT_EQ(MailHTMLPipeline::cleanURLText("\x01 ht\ttp://a\nb\r.c \x7f"), "http://ab.c \x7f");
    EXPECT_EQ(MailHTMLPipeline::cleanURLText(" \x1f\t"), "");
}

// This check is stricter than urlKind: spaces and control characters inside the scheme are ignored
// too, so " J a v a\x01script:x" is dangerous. Data addresses are judged by their type, with HTML
// and SVG dangerous and PNG not. Only the start of the value counts, so "javascript:" within a
// path is harmless.
TEST(MailHtmlSanitizer, DangerousAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"javascript:alert(1)", true},
        {" J a v a\x01script:x", true},
        {"VBScript:x", true},
        {"data:text/html,<script>", true},
        {"data:image/svg+xml;base64,PHN2Zz4=", true},
        {"DATA:IMAGE/SVG+XML,x", true},
        {"data:image/png;base64,AAAA", false},
        {"https://e.com/javascript:x", false},
        {"cid:a@b", false},
        {"page.html", false},
    };
    for (const auto& [value, dangerous] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(MailHTMLPipeline::isDangerousURL(value), dangerous);
    }
}

struct CleanCase {
    const char* name;
    const char* input;
    const char* body; // the serialised body after process(allowRemote = false)
    // Elements and attributes add to the same count: a form that is unwrapped and a formaction
    // that is dropped make 2.
    int sanitized;
    int blocked;
};

// A removed element takes its content along, but only some of that content is counted. The onload
// inside an svg adds nothing, so that svg counts 1, while a script inside an svg is selected in
// its own right and makes 2. Comments are removed uncounted.
TEST(MailHtmlSanitizer, RemovesActiveContent) {
    const CleanCase cases[] = {
        {"scripts and their content", "<p>a<script>alert(1)</script><noscript>n</noscript>b</p>", "<p>ab</p>",
         2, 0},
        {"an embed inside an object counts twice", "<object data=x><embed src=y></object>", "", 2, 0},
        {"svg goes whole, counted once", "<svg><circle onload=x /><g><text>y</text></g></svg>t", "t", 1, 0},
        {"a script inside svg is selected too", "<svg><script>y</script></svg>", "", 2, 0},
        {"math, template, select, textarea",
         "<math><mi>x</mi></math><template><b>t</b></template><select><option>o</select><textarea>w</"
         "textarea>",
         "", 4, 0},
        {"iframes, frames and media",
         "<iframe srcdoc='<script>'></iframe><video poster=p></video><audio></audio>", "", 3, 0},
        {"event handlers in any case", "<div ONCLICK=x onmouseover=y oncustom=z>d</div>", "<div>d</div>", 3,
         0},
        {"ping, srcdoc, http-equiv and formaction attributes",
         "<a ping=p>l</a><p http-equiv=x srcdoc=y>q</p>", "<a>l</a><p>q</p>", 3, 0},
        {"a javascript link with an encoded TAB", "<a href='jav&#x09;ascript:alert(1)'>x</a>", "<a>x</a>", 1,
         0},
        {"raster data images stay, SVG ones go",
         "<img src='data:image/png;base64,iVBO' alt=a><img src='data:image/svg+xml,<svg/>' alt=b>",
         "<img src=\"data:image/png;base64,iVBO\" alt=\"a\"><img alt=\"b\">", 1, 0},
        {"a link to an HTML data page", "<a href='data:text/html,hi'>x</a>", "<a>x</a>", 1, 0},
        {"href only on a and area", "<div href='https://e.com'>d</div><map><area href='x.html'></map>",
         "<div>d</div><map><area href=\"x.html\"></map>", 1, 0},
        {"a line break in a src is dropped, not counted", "<img src='x\n/y.png' alt=a>",
         "<img src=\"x/y.png\" alt=\"a\">", 0, 0},
        {"a line break in a title stays", "<p title='a\nb'>p</p>", "<p title=\"a\nb\">p</p>", 0, 0},
        {"forms are unwrapped, their fields stay",
         "<form action='https://e.com/post'><input name=q><button "
         "formaction='https://e.com/b'>go</button></form>",
         "<input name=\"q\"><button>go</button>", 2, 0},
        {"meta refresh goes, other meta stays",
         "<meta http-equiv=refresh content='0;url=https://e.com'><meta name=viewport content=w>", "", 1, 0},
        {"comments of every kind go uncounted", "<p>a<!-- c --><!--[if mso]>m<![endif]-->b</p>", "<p>ab</p>",
         0, 0},
        {"base and link", "<base href='https://e.com/'><link rel=stylesheet href='https://e.com/s.css'>", "",
         2, 0},
        {"legacy raw-text elements", "<xmp><b></xmp><plaintext>x", "", 2, 0},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MailHTMLPipeline::Result result = pipeline().process(c.input, false);
        // Only the body is compared. A viewport or refresh meta and a style sheet end up in the
        // head, so cases about them expect an empty body and rely on the counts.
        EXPECT_EQ(bodyOf(result.html), c.body);
        EXPECT_EQ(result.sanitizedCount, c.sanitized);
        EXPECT_EQ(result.blockedRemoteCount, c.blocked);
    }
    // The head keeps the viewport meta but loses the title.
    const std::string html =
        pipeline().process("<title>T</title><meta name=viewport content=w><p>x", false).html;
    // Compared as a whole document, because bodyOf would hide the head that this check is about.
    EXPECT_EQ(html, "<html><head><meta name=\"viewport\" content=\"w\"></head><body><p>x</p></body></html>");
    // Empty input still yields a complete document skeleton. Comparing the whole Result also
    // proves that each counter and list stays empty.
    EXPECT_EQ(pipeline().process("", false),
              (MailHTMLPipeline::Result{"<html><head></head><body></body></html>", {}, 0, 0, 0, {}}));
}

struct TrackerCase {
    const char* name;
    const char* input;
    const char* body;
    // Each entry holds the address as the sender wrote it, the reason, and the matching entry of
    // the host list. That last part is empty when size or style gave the image away.
    std::vector<Tracker> trackers;
};

// The known hosts are tried first, so a 1 by 1 image from list-manage.com is reported as a known
// tracker and not as tiny. Hosts match at a dot only, which spares notlist-manage.com. One known
// side must be 1 to count as tiny, but with both sides known 2 by 2 is enough. A percentage is an
// unknown side, so '1%' by 1 is judged by its height alone.
TEST(MailHtmlTrackers, RemovesTrackingImages) {
    const TrackerCase cases[] = {
        {"a known host wins over the size",
         "<img src='https://us5.list-manage.com/track/open?u=1' width=1 height=1>",
         "",
         {{"https://us5.list-manage.com/track/open?u=1", Reason::knownTracker, "list-manage.com"}}},
        {"a host that only ends with the entry's letters",
         "<img src='https://notlist-manage.com/a.png' alt=x>",
         "<img alt=\"x\" data-tolvex-blocked-src=\"https://notlist-manage.com/a.png\">",
         {}},
        {"width 1 alone is tiny",
         "<img src='https://e.com/p' width=1>",
         "",
         {{"https://e.com/p", Reason::tinyImage, {}}}},
        {"width 2 alone is kept",
         "<img src='https://e.com/p' width=2>",
         "<img width=\"2\" data-tolvex-blocked-src=\"https://e.com/p\">",
         {}},
        {"2px by 2px is tiny",
         "<img src='https://e.com/p' width=2px height='2PX '>",
         "",
         {{"https://e.com/p", Reason::tinyImage, {}}}},
        {"1 by 300 is not tiny",
         "<img src='https://e.com/p' width=1 height=300>",
         "<img width=\"1\" height=\"300\" data-tolvex-blocked-src=\"https://e.com/p\">",
         {}},
        {"a percentage is unknown",
         "<img src='https://e.com/p' width='1%' height=1>",
         "",
         {{"https://e.com/p", Reason::tinyImage, {}}}},
        {"display: none",
         "<img src='https://e.com/p' style='DISPLAY: none'>",
         "",
         {{"https://e.com/p", Reason::hiddenImage, {}}}},
        {"visibility hidden",
         "<img src='https://e.com/p' style='visibility : hidden'>",
         "",
         {{"https://e.com/p", Reason::hiddenImage, {}}}},
        {"opacity 0 at the end",
         "<img src='https://e.com/p' style='border:0; opacity: 0'>",
         "",
         {{"https://e.com/p", Reason::hiddenImage, {}}}},
        {"opacity 0.5 does not hide",
         "<img src='https://e.com/p' style='opacity:0.5'>",
         "<img style=\"opacity:0.5\" data-tolvex-blocked-src=\"https://e.com/p\">",
         {}},
        {"style width and height of 1px",
         "<img src='https://e.com/p' style='width:1px;height:1px'>",
         "",
         {{"https://e.com/p", Reason::tinyImage, {}}}},
        {"only max sizes",
         "<img src='https://e.com/p' style='max-width:1px;max-height:1px'>",
         "<img style=\"max-width:1px;max-height:1px\" data-tolvex-blocked-src=\"https://e.com/p\">",
         {}},
        {"an inline cid image is part of the message",
         "<img src='cid:logo@x' width=1 height=1>",
         "<img src=\"cid:logo@x\" width=\"1\" height=\"1\">",
         {}},
        {"an image input",
         "<input type=image src='//ct.sendgrid.net/wf/open?x' name=i>",
         "",
         {{"//ct.sendgrid.net/wf/open?x", Reason::knownTracker, "ct.sendgrid.net"}}},
        {"srcset keeps the other candidates",
         "<img alt=a srcset='https://r.mjt.lu/o.gif 1x, pic.png 2x,pic3.png 3x'>",
         "<img alt=\"a\" srcset=\" pic.png 2x,pic3.png 3x\">",
         {{"https://r.mjt.lu/o.gif", Reason::knownTracker, "mjt.lu"}}},
        {"a srcset of trackers only goes",
         "<img alt=a srcset='https://awstrack.me/a 1x'>",
         "<img alt=\"a\">",
         {{"https://awstrack.me/a", Reason::knownTracker, "awstrack.me"}}},
        {"a tracker background",
         "<table background='https://x.emltrk.com/p.gif'><tr><td>t</td></tr></table>",
         "<table><tbody><tr><td>t</td></tr></tbody></table>",
         {{"https://x.emltrk.com/p.gif", Reason::knownTracker, "emltrk.com"}}},
    };
    for (const TrackerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MailHTMLPipeline::Result result = pipeline().process(c.input, false);
        EXPECT_EQ(bodyOf(result.html), c.body);
        EXPECT_EQ(result.removedTrackers, c.trackers);
        // Cases without trackers skip these checks because several keep an ordinary web image,
        // which is then blocked and counted.
        if (!c.trackers.empty()) {
            // Removing trackers is neither a blocked load nor a sanitised item.
            EXPECT_EQ(result.blockedRemoteCount, 0);
            EXPECT_EQ(result.sanitizedCount, 0);
        }
    }
    // Pinned like the cases above, so a change to the host list has to be repeated here.
    EXPECT_EQ(TrackerRules::standard().knownTrackerHosts.size(), 20u);
    // The raw names must convert both ways without loss, and a name that is not in the set gives
    // no value instead of a default reason.
    EXPECT_EQ(TrackerRules::fromRaw("hiddenImage"), Reason::hiddenImage);
    EXPECT_EQ(TrackerRules::toRaw(Reason::knownTracker), "knownTracker");
    EXPECT_EQ(TrackerRules::fromRaw("tiny"), std::nullopt);
    // The property name must match whole and its first declaration is used: 1px gives 1.0, and the
    // later "width:9" is not read.
    EXPECT_EQ(TrackerRules::cssLength("height:3;width:1px;width:9", "width"), 1.0);
    EXPECT_EQ(TrackerRules::cssLength("width:auto", "width"), std::nullopt);
    // Number parsers commonly accept the text "nan", and such a value must not pass for a small
    // size. With no other sign of tracking the image is no tracker.
    EXPECT_EQ(TrackerRules::classify("https://e.com/p", "nan", "nan", std::nullopt, {}), std::nullopt);
}

struct RemoteCase {
    const char* name;
    const char* input;
    bool allowRemote;
    const char* body;
    // Loads taken out of the markup or its style sheets. A srcset counts once however many
    // candidates it has.
    int blocked;
    int sanitized;
    // Lower-case hosts, sorted and without repeats. They are collected from allowed loads as well,
    // so an image that stays still names its host.
    std::vector<std::string> hosts;
};

// A blocked attribute is renamed with the prefix data-tolvex-blocked-, which keeps the address but
// stops the load; in a style sheet the function becomes none. Allowing remote content does not
// lift everything: imports, image sets, javascript addresses and a url with an escaped quote still
// go and are counted.
TEST(MailHtmlRemoteContent, BlocksRemoteLoads) {
    const RemoteCase cases[] = {
        {"a web image",
         "<img src='https://Img.Example.com/a.png' alt=x>",
         false,
         "<img alt=\"x\" data-tolvex-blocked-src=\"https://Img.Example.com/a.png\">",
         1,
         0,
         {"img.example.com"}},
        {"a web image allowed",
         "<img src='https://Img.Example.com/a.png' alt=x>",
         true,
         "<img src=\"https://Img.Example.com/a.png\" alt=\"x\">",
         0,
         0,
         {"img.example.com"}},
        {"hosts listed once, sorted",
         "<img src='https://b.com/1'><img src='https://A.com/2'><img src='//b.com/3'>",
         false,
         "<img data-tolvex-blocked-src=\"https://b.com/1\"><img "
         "data-tolvex-blocked-src=\"https://A.com/2\"><img "
         "data-tolvex-blocked-src=\"//b.com/3\">",
         3,
         0,
         {"a.com", "b.com"}},
        {"a srcset with a web candidate is blocked whole",
         "<img alt=a srcset='local.png 1x, https://e.com/b.png 2x'>",
         false,
         "<img alt=\"a\" data-tolvex-blocked-srcset=\"local.png 1x, https://e.com/b.png 2x\">",
         1,
         0,
         {"e.com"}},
        {"a srcset of relative candidates stays",
         "<img alt=a srcset='a.png 1x, b.png 2x'>",
         false,
         "<img alt=\"a\" srcset=\"a.png 1x, b.png 2x\">",
         0,
         0,
         {}},
        {"a web background",
         "<table background='http://e.com/bg.jpg'><tr><td>x</td></tr></table>",
         false,
         "<table "
         "data-tolvex-blocked-background=\"http://e.com/bg.jpg\"><tbody><tr><td>x</td></tr></tbody></table>",
         1,
         0,
         {"e.com"}},
        {"a cid image", "<img src='cid:a@b'>", false, "<img src=\"cid:a@b\">", 0, 0, {}},
        {"other schemes go",
         "<img src='mailto:a@b' alt=x><html xmlns:o='urn:schemas-microsoft-com:office:office'>",
         false,
         "<img alt=\"x\">",
         0,
         2,
         {}},
        {"a namespace with a web address",
         "<p xmlns:v='http://www.w3.org/v'>x</p>",
         false,
         "<p data-tolvex-blocked-xmlns:v=\"http://www.w3.org/v\">x</p>",
         1,
         0,
         {"www.w3.org"}},
        {"links are not loads",
         "<a href='https://e.com/x'>e.com</a>",
         false,
         "<a href=\"https://e.com/x\" title=\"Goes to e.com\nhttps://e.com/x\">e.com</a>",
         0,
         0,
         {}},
        {"a style background",
         "<div style='background: url(https://e.com/bg.png) no-repeat'>x</div>",
         false,
         "<div style=\"background: none no-repeat\">x</div>",
         1,
         0,
         {"e.com"}},
        {"a style background allowed",
         "<div style=\"background:url( 'https://e.com/bg.png' )\">x</div>",
         true,
         "<div style=\"background:url(&quot;https://e.com/bg.png&quot;)\">x</div>",
         0,
         0,
         {"e.com"}},
        {"a cid background stays as written",
         "<div style='background:url(cid:bg@x)'>x</div>",
         false,
         "<div style=\"background:url(cid:bg@x)\">x</div>",
         0,
         0,
         {}},
        {"an escaped quote in a url",
         "<div style='background:url(\"https://e.com/a\\\"b\")'>x</div>",
         true,
         "<div style=\"background:none\">x</div>",
         1,
         0,
         {}},
        {"imports and image sets go also when allowed",
         "<style>@import url(https://e.com/a.css); p{background:image-set('a.png' 1x, 'b.png' 2x)}</style>",
         true,
         "",
         2,
         0,
         {}},
        {"a comment inside url does not hide it",
         "<p style='background:u/**/rl(https://e.com/x)'>p</p>",
         false,
         "<p style=\"background:none\">p</p>",
         1,
         0,
         {"e.com"}},
        {"an escaped url drops the sheet",
         "<p style='background:\\75 rl(https://e.com/x)'>p</p>",
         false,
         "<p style=\"\">p</p>",
         1,
         0,
         {}},
        {"a tracker url in a sheet",
         "<p style='background:url(https://t.hubspotemail.net/e1/o.png)'>p</p>",
         false,
         "<p style=\"background:none\">p</p>",
         0,
         0,
         {}},
        {"dangerous data in a sheet",
         "<p style='background:url(data:image/svg+xml,x)'>p</p>",
         false,
         "<p style=\"background:none\">p</p>",
         0,
         0,
         {}},
        {"a javascript url in a sheet",
         "<p style='background:url(javascript:alert(1))'>p</p>",
         true,
         "<p style=\"background:none\">p</p>",
         1,
         0,
         {}},
        {"an unterminated function runs to the end",
         "<p style='background:url(https://e.com/x'>p</p>",
         false,
         "<p style=\"background:none\">p</p>",
         1,
         0,
         {"e.com"}},
        {"font faces in a style element",
         "<style>@font-face{src:url(//fonts.e.com/f.woff)}</style>",
         false,
         "",
         1,
         0,
         {"fonts.e.com"}},
    };
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MailHTMLPipeline::Result result = pipeline().process(c.input, c.allowRemote);
        EXPECT_EQ(bodyOf(result.html), c.body);
        EXPECT_EQ(result.blockedRemoteCount, c.blocked);
        EXPECT_EQ(result.sanitizedCount, c.sanitized);
        EXPECT_EQ(result.remoteHosts, c.hosts);
    }

    // RemoteCase has no field for trackers, so the sheet from the table is processed again to show
    // that its address is reported as a tracker and not simply lost.
    const MailHTMLPipeline::Result tracked =
        pipeline().process("<p style='background:url(https://t.hubspotemail.net/e1/o.png)'>p</p>", false);
    EXPECT_EQ(tracked.removedTrackers, (std::vector<Tracker>{{"https://t.hubspotemail.net/e1/o.png",
                                                              Reason::knownTracker, "t.hubspotemail.net"}}));
    // The hosts of attributes and style sheets land in one list. Z.com comes first in the markup
    // but last in the result, because names are lower-cased before sorting.
    EXPECT_EQ(pipeline().remoteHosts("<img src='https://Z.com/a'><p style='background:url(//y.com/b)'>"),
              (std::vector<std::string>{"y.com", "z.com"}));
    EXPECT_EQ(pipeline().remoteHosts(""), std::vector<std::string>{});
}

TEST(MailHtmlRemoteContent, RewrittenStyleSheetsCannotEndTheirElement) {
    // Removing the comment or the import joins "<" and "/style"; the viewer must not read what
    // follows as markup.
    for (const char* sheet : {"<style>a{}</**//style><img src=x onerror=alert(1)></style>",
                              "<style><@import x;/STYLE><script>alert(1)</script></style>"}) {
        SCOPED_TRACE(sheet);
        const std::string html = pipeline().process(sheet, true).html;
        // End tag names ignore case in HTML and one sheet uses STYLE, so the search needs a
        // lower-case copy. The original is kept for the checks that follow.
        std::string lowered = html;
        // std::tolower is only defined for values of unsigned char and EOF, hence the cast before
        // the call for bytes above 127.
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first and the last match are at the same position only if there is no second end
        // tag.
        EXPECT_EQ(lowered.find("</style"), lowered.rfind("</style"));
        // The joined slash is written with a backslash. CSS reads this as a plain slash, but an
        // HTML parser no longer sees an end tag.
        EXPECT_NE(html.find("<\\/"), std::string::npos);
        // Read back, the sheet is still one style element with nothing after it in the head.
        const MailHTMLPipeline::Result again = pipeline().process(html, true);
        EXPECT_EQ(again.html, html);
    }
}

// Cleaned mail can be fed in again without harm. The attributes that hold blocked addresses must
// not count as loads or be renamed a second time, and the pipeline has to recognise its own
// warning span.
TEST(MailHtmlPipeline, ProcessingTwiceRemovesNothingMore) {
    const char* corpus[] = {
        "<html><head><style>p{background:url(https://e.com/x.png)} @import 'y.css';</style></head>"
        "<body background='https://e.com/bg.gif'><p onclick=x>Hi <a "
        "href='https://shop.com/?utm_source=n&id=3'>"
        "paypal.com</a></p><img src='https://e.com/a.png' srcset='https://e.com/b.png 2x'>"
        "<img src='https://e.com/t.gif' width=1 height=1><form><input type=image "
        "src='https://e.com/i.png'></form>"
        "<svg><image href='https://e.com/s.png'/></svg><a "
        "href='https://user@bank.com/'>bank</a></body></html>",
        "<table><tr><td style='background-image:url(\"//cdn.e.com/x\")'>x</td></tr></table><!-- c -->"
        "<img src='cid:a'><a href=\"javascript:alert(1)\">j</a><div style='\\75rl(x)'>d</div>",
    };
    for (const char* html : corpus) {
        SCOPED_TRACE(html);
        const MailHTMLPipeline::Result first = pipeline().process(html, false);
        // Guards against an empty success: a pipeline that changed nothing would also report zeros
        // in the second run. The list size is cast because the counters are signed.
        EXPECT_GT(first.sanitizedCount + first.blockedRemoteCount +
                      static_cast<int>(first.removedTrackers.size()),
                  0);
        // The full document goes back in, not just its body, so the rewritten style sheet in the
        // head is checked again too.
        const MailHTMLPipeline::Result second = pipeline().process(first.html, false);
        EXPECT_EQ(second.sanitizedCount, 0);
        EXPECT_EQ(second.blockedRemoteCount, 0);
        EXPECT_EQ(second.cleanedLinkCount, 0);
        EXPECT_TRUE(second.removedTrackers.empty());
        // The warning of a deceptive link is added once only.
        EXPECT_EQ(second.html, first.html);
    }
}

// Everything lands on one line: blocks, cells and line breaks turn into a single space, while
// neighbouring inline elements join, so "jo" and "ined" give "joined". A script leaves no gap,
// which makes "a" and "b" read "ab". Entities are decoded.
TEST(MailHtmlPlainText, ReadableTextOfABody) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>one</p><p>two</p>", "one two"},
        {"one<br>two", "one two"},
        {"<span>jo</span><span>ined</span>", "joined"},
        {"<head><title>T</title><style>p{}</style></head><body>body words</body>", "body words"},
        {"a<script>var x = 1;</script>b", "ab"},
        {"Fish &amp; chips &lt;3", "Fish & chips <3"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b c"},
        {"<ul><li>x<li>y</ul>\n\n  <h1>T</h1>", "x y T"},
        {"", ""},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(MailHTMLPipeline::plainText(html), text);
    }
    // The text of a cleaned body includes its link warnings.
    const std::string cleaned = pipeline().process("<a href='https://evil.com'>bank.com</a>", false).html;
    // The space before the bracket comes from the text of the warning itself, since a span alone
    // would not separate the words.
    EXPECT_EQ(MailHTMLPipeline::plainText(cleaned), "bank.com [goes to evil.com]");
}

TEST(MailHtmlPipeline, ReadableTextKeepsBlocksOnTheirOwnLinesAndShowsLinkAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {"<h1>Weekly news</h1><p>First <b>para</b>graph.</p><p>Second\n   one.</p>",
         "Weekly news\n\nFirst paragraph.\n\nSecond one."},
        {"<table><tr><th>Item</th><th>Price</th></tr><tr><td>Tea</td><td>3 \u20AC</td></tr></table>",
         "Item Price\nTea 3 \u20AC"},
        {"<ul><li>one</li><li>two<ul><li>deeper</li></ul></li></ul><ol><li>first</li><li>second</li></ol>",
         "\u2022 one\n\u2022 two\n  \u2022 deeper\n\n1. first\n2. second"},
        {"<p>Read <a href='https://news.example/a?id=7'>the story</a> or write to "
         "<a href='mailto:ann@example.org'>ann@example.org</a> at <a "
         "href='https://www.example.org/'>example.org</a>"
         " <a href='#top'>top</a> <a href='https://t.example/x'><img src='cid:logo'></a></p>",
         "Read the story <https://news.example/a?id=7> or write to ann@example.org at example.org top"},
        {"a<br>b<br><br><br><br>c<div>d</div><div><div>e</div></div>", "a\nb\n\nc\nd\ne"},
        {"<head><title>T</title><style>p{}</style></head><body><script>x()</script>"
         "<pre>  keep\n    this</pre>after</body>",
         "  keep\n    this\n\nafter"},
        {"<p>Hi</p><blockquote><p>quoted</p><p>twice</p></blockquote><p>end</p>",
         "Hi\n\n> quoted\n\n> twice\n\nend"},
        {"<pre>a  </pre><a href='https://x.example/'><p>Go</p></a>", "a\n\nGo <https://x.example/>"},
        {"", ""},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(MailHTMLPipeline::readableText(html), text);
    }
}

// No time is measured here. Work that grows with the square of the input would show as a very slow
// run, and recursion per nesting level could exhaust the stack.
TEST(MailHtmlPipeline, LargeAndDeepBodiesInLinearTime) {
    std::string deep;
    // The elements are never closed, so each one nests in the one before and the image ends up
    // 200,000 levels deep.
    for (int i = 0; i < 200000; ++i)
        deep += "<div>";
    deep += "<img src='https://e.com/x.png'>";
    const MailHTMLPipeline::Result nested = pipeline().process(deep, false);
    // The image at the very bottom must still be found and blocked, so depth may not cut the walk
    // short.
    EXPECT_EQ(nested.blockedRemoteCount, 1);

    std::string newsletter;
    // One row is 214 bytes, so the loop adds about 23,000 of them, each with one link that loses
    // utm_source. The bound of 10,000 below leaves ample room for edits to the row.
    while (newsletter.size() < 5'000'000)
        newsletter += "<table><tr><td style='padding:4px;background:url(https://cdn.e.com/bg.png)'>"
                      "<a href='https://shop.e.com/item?utm_source=mail&id=7'>Item</a>"
                      "<img src='https://cdn.e.com/p.jpg' width=300 height=200></td></tr></table>\n";
    const MailHTMLPipeline::Result big = pipeline().process(newsletter, false);
    EXPECT_GT(big.cleanedLinkCount, 10000);
    // The host appears in both a style and an image of each row but is listed once. shop.e.com is
    // missing because a link is not a load.
    EXPECT_EQ(big.remoteHosts, (std::vector<std::string>{"cdn.e.com"}));
}

} // namespace
} // namespace tolvex
