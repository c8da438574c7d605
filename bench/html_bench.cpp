// Throughput of the mail HTML pipeline on a corpus of generated, real-looking newsletters: table
// layouts with inline styles, Outlook conditional comments, a style sheet with media queries and
// web fonts, tracking pixels, click-tracked links and remote images. Gumbo's own parse-and-destroy of
// the same inputs is the yardstick: the pipeline's speed is printed as a ratio to it, from passes of the
// two in turn.
//   html_bench                        the table and the ratio
//   html_bench --only STEP [SECONDS]  one of gumbo, parse (plain text), store (what storing a body does:
//                                     read the message, clean, plain text, snippet) or process, for a
//                                     profiler
//   html_bench --dump FILE [HTML...]  every result for a corpus of mixed documents and the files named,
//                                     to compare the outputs of two builds with diff

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "privacy/mail_html_pipeline.h"
#include "privacy/processed_html_text.h"
#include "support/peak_memory.h"
#include "sync/account_syncer.h"

#include <gumbo.h>

namespace {

using tolvex::MailHTMLPipeline;

// Draws nothing from the generator, so every document gets the same head and the random text of
// the articles does not depend on how many heads were made before.
std::string head(std::mt19937& random) {
    std::string html =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=UTF-8\"><meta name=\"viewport\" content=\"width=device-width, "
        "initial-scale=1.0\"><title>Your weekly digest</title><!--[if mso]><xml><o:OfficeDocumentSettings>"
        "<o:PixelsPerInch>96</o:PixelsPerInch></o:OfficeDocumentSettings></xml><![endif]-->"
        "<style type=\"text/css\">@import url('https://fonts.example-cdn.com/css?family=Inter');"
        "@font-face{font-family:'Brand';src:url(https://static.shop.example/fonts/brand.woff2) "
        "format('woff2');}"
        "body{margin:0;padding:0;background:#f4f4f4 url(https://static.shop.example/img/bg.png) repeat;}"
        "/* layout */ table{border-collapse:collapse;} "
        ".btn{background:#1a73e8;color:#fff;border-radius:4px;}";
    // Twenty media queries with widths from 480 to 670 px, for the classes col-0 to col-19. These
    // are the classes article() gives its cells through index % 20, so each rule has cells to
    // match once there are twenty articles.
    for (int i = 0; i < 20; ++i)
        html += "@media only screen and (max-width:" + std::to_string(480 + i * 10) + "px){.col-" +
                std::to_string(i) + "{width:100%!important;display:block!important;}}";
    html += "</style></head>";
    (void)random;
    return html;
}

// One table row with a picture link, a heading, 60 random words and a button link. The index makes
// the addresses and the heading differ from row to row, while the text comes from the generator.
std::string article(std::mt19937& random, int index) {
    static const char* words[] = {"spring",   "collection", "offer",    "members", "exclusive",
                                  "delivery", "new",        "arrivals", "save",    "today",
                                  "limited",  "edition",    "free",     "returns"};
    // The bounds are inclusive and must follow the word list: 14 words, so 0 to 13.
    std::uniform_int_distribution<int> pick(0, 13);
    std::string text;
    // A full stop follows every twelfth word (i = 11, 23, 35, 47, 59), which makes five sentences
    // of twelve words.
    for (int i = 0; i < 60; ++i)
        text += std::string(words[pick(random)]) + (i % 12 == 11 ? ". " : " ");
    const std::string id = std::to_string(index);
    // The two links differ on purpose in form: the first has bare ampersands in its query, the
    // button has them written as entities. Both carry tracking parameters, so link cleaning has
    // work to do in both.
    return "<tr><td class=\"col-" + std::to_string(index % 20) +
           "\" style=\"padding:16px "
           "24px;font-family:Arial,Helvetica,sans-serif;font-size:15px;line-height:22px;"
           "color:#333333;\" align=\"left\" valign=\"top\"><table role=\"presentation\" width=\"100%\" "
           "cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><td width=\"200\" style=\"width:200px\">"
           "<a href=\"https://click.shop.example/ls/click?upn=" +
           id +
           "&utm_source=newsletter&utm_medium=email&utm_campaign=spring&mc_eid=8f3a\" target=\"_blank\">"
           "<img src=\"https://images.shop.example/products/" +
           id + ".jpg\" width=\"200\" height=\"150\" alt=\"Product " + id +
           "\" style=\"display:block;border:0;outline:none;\" "
           "srcset=\"https://images.shop.example/products/" +
           id +
           "@2x.jpg 2x\"></a></td><td "
           "style=\"padding-left:16px;background-image:url('https://static.shop.example/"
           "img/card.png')\"><h2 style=\"margin:0 0 8px;font-size:20px;\">Item " +
           id + "</h2><p style=\"margin:0\">" + text +
           "</p><p><a class=\"btn\" href=\"https://www.shop.example/item/" + id +
           "?utm_source=newsletter&amp;ref=mail&amp;fbclid=IwAR0\" style=\"display:inline-block;padding:10px "
           "18px;"
           "text-decoration:none;\">Shop now at shop.example</a></p></td></tr></table></td></tr>";
}

// Puts head, frame, articles and footer together into one complete document. Each article draws 60
// words from the shared generator, so the text of a newsletter depends on the ones made before it:
// changing the order or the number of articles changes every later document too. With 0 articles
// the logo row and the footer remain.
std::string newsletter(std::mt19937& random, int articles) {
    std::string html = head(random);
    html +=
        "<body style=\"margin:0;padding:0;\" bgcolor=\"#f4f4f4\"><center><!--[if mso]><table width=\"600\">"
        "<tr><td><![endif]--><table width=\"600\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" "
        "background=\"https://static.shop.example/img/frame.png\" style=\"max-width:600px;\">"
        "<tr><td><a href=\"https://www.shop.example/?utm_source=nl\"><img src=\"https://static.shop.example/"
        "logo.png\" width=\"160\" height=\"40\" alt=\"Shop\"></a></td></tr>";
    for (int i = 0; i < articles; ++i)
        html += article(random, i);
    // The footer closes the conditional table opened above, then adds two pictures meant as open
    // trackers: one is sized 1 by 1, the other has no size and is hidden by its style.
    html +=
        "<tr><td style=\"font-size:12px;color:#999;padding:24px\">You receive this mail because you signed "
        "up. "
        "<a href=\"https://shop.us5.list-manage.com/unsubscribe?u=1&id=2&e=3\">Unsubscribe</a> &middot; "
        "<a href=\"mailto:help@shop.example\">help@shop.example</a></td></tr></table><!--[if mso]></td></tr>"
        "</table><![endif]--></center><img "
        "src=\"https://shop.us5.list-manage.com/track/open.php?u=1&id=2&e=3\" "
        "width=\"1\" height=\"1\" alt=\"\"><img src=\"https://ct.sendgrid.net/wf/open?upn=abc\" alt=\"\" "
        "style=\"display:none\"></body></html>";
    return html;
}

// Takes speed and memory in separate steps: whole passes over the corpus for at least two seconds,
// then a single run on the large document for its peak. Both numbers count a megabyte as 1,000,000
// bytes. A 3 MB corpus that goes through 10 rounds in 2.5 s gives 3 * 10 / 2.5 = 12 MB/s.
double measure(const char* name, const std::vector<std::string>& corpus, const std::string& large,
               const std::function<void(const std::string&)>& run) {
    std::size_t bytes = 0;
    for (const std::string& html : corpus)
        bytes += html.size();
    int rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    // The time is checked only after a full pass, so bytes * rounds is exactly what was processed,
    // and a step slower than two seconds still gets one complete round.
    do {
        for (const std::string& html : corpus)
            run(html);
        ++rounds;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 2.0);
    // Runs after the clock has been read, so neither the large document nor the memory bookkeeping
    // weighs on the speed. The growth is also printed as a multiple of the document's size, which
    // therefore must not be zero.
    const std::size_t peak = tolvex::test::peakGrowthDuring([&] { run(large); });
    std::printf("%-28s %8.1f MB/s  peak %6.1f MB for %.2f MB (%4.1fx)  (%d rounds of %.1f MB)\n", name,
                bytes * rounds / seconds / 1e6, peak / 1e6, large.size() / 1e6,
                static_cast<double>(peak) / static_cast<double>(large.size()), rounds, bytes / 1e6);
    return bytes * rounds / seconds / 1e6;
}

// A single timed pass without repeats. compare() needs it that short to put the two sides close
// together in time, and the profiler mode repeats it until its seconds are over.
double secondsOfPass(const std::vector<std::string>& corpus,
                     const std::function<void(const std::string&)>& run) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& html : corpus)
        run(html);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works on a copy and needs at least one value. For an odd count this is the true middle, as with
// the 41 pairs (index 20) or 7 pairs (index 3) used here; for an even count it is the upper of the
// two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Passes of the two over the corpus in turn, so that a shared machine's drift hits both alike: the
// median of the pairs' speed ratios (b's speed over a's) and each one's median speed, beside the goal.
void compare(const char* nameA, const char* nameB, const std::vector<std::string>& corpus,
             const std::function<void(const std::string&)>& runA,
             const std::function<void(const std::string&)>& runB, double goal, int pairs = 41) {
    // Needed only for the printed speeds. Both sides read the same bytes, so the ratio can be
    // taken from the times alone.
    std::size_t bytes = 0;
    for (const std::string& html : corpus)
        bytes += html.size();
    std::vector<double> secondsA, secondsB, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        secondsA.push_back(secondsOfPass(corpus, runA));
        secondsB.push_back(secondsOfPass(corpus, runB));
        // Time of a over time of b is the speed of b over that of a. If a pass takes a 0.10 s and
        // b 0.125 s, the ratio is 0.80: b runs at 80 % of a's speed and would miss a goal of 0.85.
        ratios.push_back(secondsA.back() / secondsB.back());
    }
    std::printf("%s %.1f MB/s, %s %.1f MB/s (medians of %zu passes in turn)\n", nameA,
                bytes / median(secondsA) / 1e6, nameB, bytes / median(secondsB) / 1e6, secondsA.size());
    // The median of the ratios, not the ratio of the two medians printed above, so the two can
    // differ a little. Each ratio comes from neighbouring passes, which is what cancels the drift.
    const double ratio = median(ratios);
    // The goal is judged on the median alone. The ratio of the best passes sets the fastest pass
    // of each side against the other, whichever pairs they came from, and is there for
    // information. A missed goal is only printed; the exit code stays 0.
    std::printf("%s / %s: %.3f of %s's speed, goal %.2f: %s (median of the pairs; best passes %.3f)\n", nameB,
                nameA, ratio, nameA, goal, ratio >= goal ? "met" : "MISSED",
                *std::min_element(secondsA.begin(), secondsA.end()) /
                    *std::min_element(secondsB.begin(), secondsB.end()));
}

// Keeps a value on one line and unambiguous for diff: quotes and backslashes get a backslash, a
// line feed becomes a backslash and an n. A backslash followed by an n in the text comes out with
// two backslashes, so it cannot be taken for a line feed. Other bytes, carriage returns included,
// pass unchanged.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// Every field of a result, one per line, so that two builds' outputs can be compared with diff.
std::string described(const MailHTMLPipeline::Result& result) {
    // The fields keep a fixed order, and each begins with its name, so a diff shows which one
    // changed.
    std::string out = "html " + quoted(result.html) + "\n";
    // The reason is written as its enum number, so reordering that enum shows up as a difference
    // even if the behaviour is the same. A missing service is a bare dash, which a quoted name can
    // never equal.
    for (const MailHTMLPipeline::RemovedTracker& tracker : result.removedTrackers)
        out += "tracker " + quoted(tracker.url) + " " + std::to_string(static_cast<int>(tracker.reason)) +
               " " + (tracker.service ? quoted(*tracker.service) : "-") + "\n";
    out += "counts " + std::to_string(result.blockedRemoteCount) + " " +
           std::to_string(result.cleanedLinkCount) + " " + std::to_string(result.sanitizedCount) + "\nhosts";
    // Hosts are written in the order the result holds them, without sorting, so a change of order
    // counts as a difference as well.
    for (const std::string& host : result.remoteHosts)
        out += " " + host;
    return out + "\n";
}

// Pieces of mail HTML that every step has something to say about, put together at random below.
const std::vector<std::string>& mixedPieces() {
    // Built once, on first use. The list is part of the comparison: adding, removing or moving a
    // piece changes which ones the random documents pick, so the outputs of two builds compare
    // only if both have the same list. The literals with umlauts are split after the bytes where a
    // letter such as c follows, since a hex escape would otherwise take that letter in as another
    // digit.
    static const std::vector<std::string> pieces{
        "<script>alert(1)</script>",
        "<p onclick=\"x()\" onmouseover='y'>click</p>",
        "<!-- hidden --><!--[if mso]><v:rect>o</v:rect><![endif]-->",
        "<form action=\"https://evil.example/post\"><input name=q formaction=\"https://e.example\"></form>",
        "<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example\"><link rel=stylesheet "
        "href=x.css>",
        "<iframe src=\"https://evil.example\"></iframe><object data=x></object><svg><a href=x>s</a></svg>",
        "<a href=\"javascript:alert(1)\">js</a><a href=\"JaVa\tScRiPt:x\">tab</a>",
        "<img src=\"data:image/svg+xml;base64,AAAA\"><img src=\"data:image/png;base64,iVBOR\">",
        "<img src=\"cid:part1@mail\" width=\"600\"><img src=\"images/local.png\">",
        "<img src=\"https://t.hubspotemail.net/e1/o.png\"><img src=\"https://pixel.example/p.gif\" width=1 "
        "height=1>",
        "<img src=\"https://img.example/a.png\" style=\"width:1px;height:1px\">",
        "<img src=\"https://img.example/b.png\" srcset=\"https://img.example/b2.png 2x, "
        "https://t.hubspotemail.net/x.png 3x\">",
        "<img srcset=\"https://ct.sendgrid.net/a.png 1x\"><input type=image "
        "src=\"https://ct.sendgrid.net/i\">",
        "<table background=\"https://ct.sendgrid.net/bg.png\"><tr><td background=\"//cdn.example/bg.gif\">b"
        "</td></tr></table>",
        "<div style=\"background:url(https://cdn.example/x.png)\">u</div>",
        "<div style=\"background:URL( 'https://t.hubspotemail.net/y.png' )\">t</div>",
        "<div style=\"color:red; font: 12px Arial\">plain</div>",
        "<div style=\"background-image:image-set('https://a.example/i.png' 1x)\">set</div>",
        "<div style=\"b\\61 ckground:u\\72l(https://escaped.example/e.png)\">esc</div>",
        "<div style=\"/* c */ color:blue\">comment</div><div style=\"x:url(mailto:a@b)\">mail</div>",
        "<style>@import url(https://fonts.example/css); .a{background:url(//cdn.example/s.png)}"
        "/* x */ .b{color:red}</style>",
        "<style>.c{background:url(\"https://t.hubspotemail.net/s.png\")} <\\/style></style>",
        "<a href=\"https://shop.example/p?utm_source=nl&id=3&fbclid=abc#top\">Shop at shop.example</a>",
        "<a href=\"https://evil.example/login\">https://bank.example/login</a>",
        "<a href=\"https://user:pw@host.example/\">host.example</a>",
        "<a href=\"https://www.news.example/a\">news.example</a><a href=\"http://a.example\">report.pdf</a>",
        "<a href=\"https://b\xC3\xBC"
        "cher.example/\">B\xC3\xBC"
        "cher.example</a>",
        "<a href=\"https://x.example/\">Gro\xC3\x9F.example \xE2\x80\x8B"
        "sneaky.example</a>",
        "<a href=\"https://x.example/\">ICI.EXAMPLE</a><a href=\"mailto:a@b.example\">mail</a>",
        "<a href=\" https://trim.example/?mc_eid=1 \">trimmed</a><area "
        "href=\"https://map.example/?utm_x=1\">",
        "<a href=\"https://title.example/" + std::string(400, 'x') + "\">long</a>",
        "<p>caf\xC3\xA9 &amp; &lt;tag&gt; &nbsp; \xC2\xA0 text</p><pre>\nline</pre><textarea>t</textarea>",
        "<video poster=\"https://v.example/p.jpg\"><source src=\"https://v.example/v.mp4\"></video>",
        "<div data-x=\"https://d.example\" aria-label=\"https://a.example\" "
        "lowsrc=\"https://l.example/l.gif\">"
        "</div>",
        "<a href=\"https://ok.example\" ping=\"https://ping.example\">ping</a><p srcdoc=\"x\">s</p>",
        "<img src=\"\\\\cdn.example\\back.png\"><img src=\"ht\ntp://split.example/i.png\">",
        "<b><i><u>nested <b>bold</i> mis</u>nested</b></p><table><tr>text in table<td>cell",
        "<select><option>o</option></select><noscript><img src=\"https://ns.example\"></noscript>",
    };
    // A reference to the static list, valid until the program ends.
    return pieces;
}

// A corpus for comparing builds: the newsletters and documents made of the pieces above at random,
// each in a few sizes, with whole documents and bare fragments.
std::vector<std::string> comparisonCorpus() {
    // The documents come in a fixed order: 5 newsletters, 76 from the 38 pieces, 24 of tag soup
    // and 400 random mixtures, 505 in all. dump() numbers them from 0 to 504 in this order, so a
    // number in a diff leads back to its kind: 0 to 4, 5 to 80, 81 to 104 and 105 to 504.
    std::vector<std::string> corpus;
    // The fixed seed gives every run the same documents. The engine's sequence is set by the C++
    // standard, but what the distributions make of it is not, so two builds should use the same
    // standard library for their outputs to be comparable.
    std::mt19937 random(7);
    for (int articles : {0, 1, 3, 10, 40})
        corpus.push_back(newsletter(random, articles));
    const std::vector<std::string>& pieces = mixedPieces();
    // Each piece is tried alone, as a bare fragment and inside a whole document, so that a
    // difference in the random mixtures can be traced to one piece.
    for (const std::string& piece : pieces) {
        corpus.push_back(piece);
        corpus.push_back("<html><head><title>t</title></head><body>" + piece + "</body></html>");
    }
    // Tag soup nested past the depth limit, for the pass that keeps nesting bounded.
    static const std::vector<std::string> soup{"<div>",
                                               "<b>",
                                               "<i class=x>",
                                               "</b>",
                                               "<p>",
                                               "<li>",
                                               "<ul>",
                                               "<table><tr><td>",
                                               "</td>",
                                               "<tr>",
                                               "<svg><g>",
                                               "<math><mi>",
                                               "<foreignObject>",
                                               "</svg>",
                                               "<span/>",
                                               "<br>",
                                               "<textarea>t</textarea>",
                                               "<script>if (a<b) x()</script>",
                                               "<!-- c -->",
                                               "</div>",
                                               "<font>",
                                               "<a href=#>",
                                               "</p>",
                                               "<h1>",
                                               "<h2>",
                                               "<dd>",
                                               "<dt>",
                                               "<select><option>",
                                               "<button>",
                                               "<nobr>",
                                               "<template>",
                                               "<![CDATA[x]]>",
                                               "text",
                                               "</>"};
    // Taken from the list's size, so a new soup entry is picked without further changes, though it
    // shifts all random picks after it.
    std::uniform_int_distribution<std::size_t> pickSoup(0, soup.size() - 1);
    // The documents grow from 300 to 300 + 23 * 60 = 1,680 parts.
    for (int document = 0; document < 24; ++document) {
        std::string html;
        const int count = 300 + document * 60;
        // Every even part opens two elements, and a random soup part comes between. The smallest
        // document thus opens 300 elements from its even parts alone and the largest 1,680, more
        // than the scattered end tags among the soup can close, so the nesting keeps growing.
        for (int i = 0; i < count; ++i)
            html += i % 2 == 0 ? "<div><span>" : soup[pickSoup(random)];
        corpus.push_back(std::move(html));
    }
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Every third document, beginning with the first, gets a head and an opening body tag that is
    // never closed; the others are bare fragments.
    for (int document = 0; document < 400; ++document) {
        std::string html = document % 3 == 0 ? head(random) + "<body>" : "";
        // Runs from 2 to 18 pieces and starts over after 17 documents. As 17 and 3 have no common
        // factor, each length occurs both with and without a head.
        const int count = 2 + document % 17;
        for (int i = 0; i < count; ++i)
            html += pieces[pick(random)];
        corpus.push_back(std::move(html));
    }
    return corpus;
}

// What storing a body does with a message whose body is the HTML, through the calls the syncer makes:
// read the message, clean the HTML and take its plain text for search; the snippet is made from the
// result. (The message's bytes are put together here: a copy, next to nothing beside the parse.)
tolvex::StoredBody storedBody(const MailHTMLPipeline& pipeline, std::string_view html) {
    // The empty line at the end separates header and body. The encoding is declared as 8bit
    // because the HTML's bytes are appended as they are, without base64 or quoted-printable.
    constexpr std::string_view header = "Content-Type: text/html; charset=utf-8\r\n"
                                        "Content-Transfer-Encoding: 8bit\r\n\r\n";
    tolvex::Bytes raw;
    // Reserving the full size gives one allocation, which keeps the cost of this copy small in the
    // timed step.
    raw.reserve(header.size() + html.size());
    raw.insert(raw.end(), header.begin(), header.end());
    raw.insert(raw.end(), html.begin(), html.end());
    // The bytes are handed over by move, so the message is not copied a second time here.
    return tolvex::AccountSyncer::makeStoredBody(std::move(raw), 1, pipeline, false);
}

// Writes what process (both ways), storing a body, remoteHosts and plainText give for each document of the
// corpus and of the files named, to compare two builds' outputs.
int dump(const char* path, const std::vector<std::string>& files) {
    // The named files come after the built-in documents, so these keep their numbers whatever
    // files are given.
    std::vector<std::string> corpus = comparisonCorpus();
    for (const std::string& file : files) {
        // Binary mode keeps line ends and all other bytes as they are in the file. A file that
        // cannot be opened adds an empty document, so the numbering still follows the arguments.
        std::ifstream in(file, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string& html = corpus[i];
        out << "== document " << i << "\n";
        // The flag prints as 0 or 1. Each step has its own try block, so a document that makes one
        // step throw still gets the output of the following ones, and the error text itself
        // becomes part of the comparison.
        for (const bool allowRemote : {false, true}) {
            try {
                // The result is described in full before it is written, so after an exception the
                // heading is followed by the error line and never by half a result.
                out << "process " << allowRemote << "\n" << described(pipeline.process(html, allowRemote));
            } catch (const std::exception& error) {
                out << "error " << error.what() << "\n";
            }
        }
        try {
            // Checks two ways to the same text: the one given along with the cleaned HTML, and the
            // one from parsing that cleaned HTML anew. The second is always written; the first
            // appears only where they disagree, so a line saying that the text differs points to a
            // mismatch within one build, without any diff.
            const tolvex::ProcessedHTMLWithText processed =
                tolvex::processWithPlainText(pipeline, html, false);
            out << "stored " << quoted(MailHTMLPipeline::plainText(processed.result.html)) << "\n";
            if (processed.plainText != MailHTMLPipeline::plainText(processed.result.html))
                out << "stored text differs " << quoted(processed.plainText) << "\n";
        } catch (const std::exception& error) {
            out << "error " << error.what() << "\n";
        }
        try {
            // The same kind of check for the snippet: made from the stored body and made from its
            // cleaned HTML alone, with no other text given. A line is added only if the two
            // differ.
            const tolvex::StoredBody body = storedBody(pipeline, html);
            const std::string snippet = tolvex::AccountSyncer::makeSnippet(body);
            out << "snippet " << quoted(snippet) << "\n";
            if (snippet != tolvex::AccountSyncer::makeSnippet(std::nullopt, body.html))
                out << "snippet of the cleaned HTML differs\n";
        } catch (const std::exception& error) {
            out << "error " << error.what() << "\n";
        }
        out << "remoteHosts";
        for (const std::string& host : pipeline.remoteHosts(html))
            out << " " << host;
        out << "\n";
        try {
            // This is the text of the original HTML, while the stored text above comes from the
            // cleaned one; the two may differ where cleaning removes content.
            out << "plainText " << quoted(MailHTMLPipeline::plainText(html)) << "\n";
        } catch (const std::exception& error) {
            out << "error " << error.what() << "\n";
        }
    }
    std::printf("%zu documents written to %s\n", corpus.size(), path);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Handled first, so that the dump does not build the timing corpus. Everything after the
    // output path is taken as an input file; with none the range is empty and only the built-in
    // documents are written.
    if (argc >= 3 && std::string_view(argv[1]) == "--dump")
        return dump(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    // The fixed seed gives the same newsletters on each run, so speeds of different builds are
    // measured on the same bytes.
    std::mt19937 random(20);
    std::vector<std::string> corpus;
    // Eight newsletters with 324 articles together. The long ones hold most of the bytes and so
    // weigh most in the throughput.
    for (int articles : {4, 8, 12, 20, 30, 50, 80, 120})
        corpus.push_back(newsletter(random, articles));
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    // Every step adds something from its result here, and the last digit is printed at the end, so
    // the compiler cannot drop the work as unused. The digit itself has no meaning. The lambdas
    // hold it by reference and all add to the same sum.
    std::size_t sink = 0;
    const auto gumbo = [&](const std::string& html) {
        // The parser gets pointer and length, and its tree must be freed with the same options it
        // was made with, since they hold the allocator. The parsed text must outlive the tree,
        // which it does here because the tree is gone before the lambda returns.
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        sink += output->root->type;
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    };
    const auto blocked = [&](const std::string& html) { sink += pipeline.process(html, false).html.size(); };
    // Storing a body, the snippet included.
    const auto stored = [&](const std::string& html) {
        const tolvex::StoredBody body = storedBody(pipeline, html);
        sink += body.html->size() + body.searchText.size() + tolvex::AccountSyncer::makeSnippet(body).size();
    };
    // One step alone for a profiler, for the given seconds.
    if (argc >= 2 && std::string_view(argv[1]) == "--only") {
        // Without a name the step is process, without seconds it runs for 10. A name that matches
        // none of the others also ends up at process with remote content blocked.
        const std::string_view step = argc >= 3 ? argv[2] : "process";
        const double seconds = argc >= 4 ? std::stod(argv[3]) : 10;
        // Each lambda has a type of its own, so every branch is wrapped in the same function type
        // to give the conditional expression one type.
        const auto run = step == "gumbo"   ? std::function<void(const std::string&)>(gumbo)
                         : step == "store" ? std::function<void(const std::string&)>(stored)
                         : step == "parse"
                             ? std::function<void(const std::string&)>([&](const std::string& html) {
                                   sink += MailHTMLPipeline::plainText(html).size();
                               })
                             : std::function<void(const std::string&)>(blocked);
        const auto start = std::chrono::steady_clock::now();
        // At least one pass, so that 0 seconds gives one pass for an instruction count.
        do
            secondsOfPass(corpus, run);
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
        std::printf("(%zu)\n", sink % 10);
        return 0;
    }
    // Peak memory is taken on one large newsletter, where the memory of a document shows.
    const std::string large = newsletter(random, 3000);
    measure("gumbo parse and destroy", corpus, large, gumbo);
    measure("process, remote blocked", corpus, large, blocked);
    measure("process, remote allowed", corpus, large,
            [&](const std::string& html) { sink += pipeline.process(html, true).html.size(); });
    measure("remoteHosts", corpus, large,
            [&](const std::string& html) { sink += pipeline.remoteHosts(html).size(); });
    measure("plainText", corpus, large,
            [&](const std::string& html) { sink += MailHTMLPipeline::plainText(html).size(); });
    measure("store (message to snippet)", corpus, large, stored);
    // Both goals are fractions of the bare parser's speed. Storing has the lower one, as it also
    // reads the message and makes the plain text and the snippet.
    compare("gumbo parse and destroy", "process (remote blocked)", corpus, gumbo, blocked, 0.85);
    compare("gumbo parse and destroy", "store (message to snippet)", corpus, gumbo, stored, 0.6);
    std::vector<std::string> midSized;
    for (const std::string& html : corpus)
        if (html.size() >= 20'000 && html.size() <= 200'000)
            midSized.push_back(html);
    compare("gumbo parse and destroy", "process of the newsletters of 20-200 KB", midSized, gumbo, blocked,
            0.85);
    // The one-element corpus is a temporary that lives until the call ends. Seven pairs replace
    // the usual 41 because each pass covers about nine times the articles of the corpus; the count
    // stays odd, so the median is still a measured middle value.
    compare("gumbo parse and destroy", "process of the large newsletter", {large}, gumbo, blocked, 0.85, 7);
    std::printf("(%zu)\n", sink % 10);
    return 0;
}
