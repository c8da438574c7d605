// The body row built from a raw message (text and HTML parts, attachment names, charsets, search text),
// the list snippet, and the store step that writes the body and rewrites the message row.
#include "syncer_test_support.h"

#include "sync/stored_body_builder.h"

#include <fstream>
#include <iterator>
#include <random>

namespace tolvex::test {
namespace {

Bytes fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/sync/fixtures/bodies/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file) << name;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct BuildCase {
    std::string fixture;
    std::optional<std::string> text;
    // Absent: no HTML part; otherwise a piece of the cleaned HTML.
    std::optional<std::string> htmlHas;
    std::string attachmentNames;
    std::string searchText;
    std::string snippet;
};

void PrintTo(const BuildCase& c, std::ostream* out) {
    *out << c.fixture;
}

class StoredBodyBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(StoredBodyBuild, FillsTheRowFromTheParts) {
    const BuildCase& c = GetParam();
    const Bytes raw = fixture(c.fixture);
    const Timestamp before = currentTimestamp();
    const StoredBody body = AccountSyncer::makeStoredBody(raw, 42, MailHTMLPipeline::standard(), false);

    EXPECT_EQ(body.messageRowID, 42);
    EXPECT_EQ(body.raw, raw);
    EXPECT_EQ(body.text, c.text);
    if (c.htmlHas) {
        ASSERT_TRUE(body.html);
        EXPECT_NE(body.html->find(*c.htmlHas), std::string::npos) << *body.html;
    } else {
        EXPECT_FALSE(body.html);
        EXPECT_EQ(body.trackersRemoved, 0);
        EXPECT_EQ(body.remoteBlocked, 0);
    }
    EXPECT_EQ(body.attachmentNames, c.attachmentNames);
    EXPECT_EQ(body.searchText, c.searchText);
    EXPECT_GE(body.fetchedAt, before);
    EXPECT_EQ(AccountSyncer::makeSnippet(body), c.snippet);
    EXPECT_EQ(AccountSyncer::makeSnippet(body.text, body.html), c.snippet);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StoredBodyBuild,
    ::testing::Values(
        // The text part is the text; its quoted tail stays out of the snippet.
        BuildCase{
            "alternative.eml", "See you at noon.\r\n\r\nOn Mon, 21 Dec 2026, Bob wrote:\r\n> Lunch tomorrow?",
            "<b>noon</b>", "", "See you at noon.\r\n\r\nOn Mon, 21 Dec 2026, Bob wrote:\r\n> Lunch tomorrow?",
            "See you at noon."},
        // The inline image referred to by its Content-ID is no attachment; the named attachment is, and
        // a text/plain attachment is not the text.
        BuildCase{"related_inline.eml", std::nullopt, "Our new logo", "notes.txt", "Our new logo",
                  "Our new logo"},
        // Nameless parts are named after section and type; "us-ascii" text reads as it stands.
        BuildCase{"nameless_pdf.eml", "Invoice attached.", std::nullopt, "part_2.pdf\npart_3_1.dat",
                  "Invoice attached.", "Invoice attached."},
        // An attached message is not listed, and its HTML is not this message's.
        BuildCase{"forwarded.eml", "Forwarding this.", std::nullopt, "", "Forwarding this.",
                  "Forwarding this."},
        // An unknown charset falls back to Windows-1252 for bytes that are not UTF-8; a bad UTF-8
        // sequence becomes the replacement character.
        BuildCase{"broken_charsets.eml", "Caf\u00e9 au lait", "Bad \uFFFD byte", "", "Caf\u00e9 au lait",
                  "Caf\u00e9 au lait"},
        // HTML only: search text and snippet come from its plain text, title and style left out.
        BuildCase{"html_only_latin2.eml", std::nullopt, "Dzi\u0119kuj\u0119", "", "Dzi\u0119kuj\u0119 bardzo",
                  "Dzi\u0119kuj\u0119 bardzo"},
        // Neither part; a calendar part counts as an attachment.
        BuildCase{"neither.eml", std::nullopt, std::nullopt, "data.bin\npart_2.ics", "", ""},
        // An empty text part beside HTML stands for no text: the HTML's text is searched and shown.
        BuildCase{"empty_text.eml", std::nullopt, "Only in HTML", "", "Only in HTML", "Only in HTML"},
        // Line breaks in a name would make it two once joined; a named part without Content-ID is one.
        BuildCase{"control_names.eml", "Two files.", std::nullopt, "firstline.txt\nphoto.png", "Two files.",
                  "Two files."}),
    [](const ::testing::TestParamInfo<BuildCase>& info) {
        std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(StoredBodyBuilder, RefusesBytesThatAreNoMessageAndKeepsRemoteWhenAllowed) {
    EXPECT_THROW(AccountSyncer::makeStoredBody({}, 1, MailHTMLPipeline::standard(), false),
                 std::runtime_error);

    const Bytes raw = fixture("alternative.eml");
    const StoredBody blocked = AccountSyncer::makeStoredBody(raw, 1, MailHTMLPipeline::standard(), false);
    const StoredBody allowed = AccountSyncer::makeStoredBody(raw, 1, MailHTMLPipeline::standard(), true);
    EXPECT_GE(blocked.remoteBlocked + blocked.trackersRemoved, 1);
    EXPECT_EQ(allowed.remoteBlocked, 0);
}

std::string repeated(const std::string& piece, int times, const std::string& separator = "") {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? separator : "") + piece;
    return text;
}

struct SnippetCase {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::string expected;
};

void PrintTo(const SnippetCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredBodySnippet : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(StoredBodySnippet, IsOneLineOfAtMostTwoHundredCharacters) {
    EXPECT_EQ(AccountSyncer::makeSnippet(GetParam().text, GetParam().html), GetParam().expected);
}

// "e" with a combining acute accent: one character of three bytes.
const std::string accented = "e\u0301";
// A family emoji: one character of seven code points.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredBodySnippet,
    ::testing::Values(
        SnippetCase{"nothing", std::nullopt, std::nullopt, ""},
        SnippetCase{"whiteSpaceRuns",
                    std::string("\r\n\t Hello\u00a0\u00a0there,\r\n\r\n\u2003friend \u2028 "), std::nullopt,
                    "Hello there, friend"},
        // The cut after 200 characters falls just behind a blank, which stays.
        SnippetCase{"fiveHundredWordsOnManyLines", repeated("word", 500, "\n  "), std::nullopt,
                    repeated("word", 40, " ") + " "},
        SnippetCase{"clustersNotBytes", repeated(accented + family, 150), std::nullopt,
                    repeated(accented + family, 100)},
        SnippetCase{"exactlyTwoHundredKept", repeated(family, 200), std::nullopt, repeated(family, 200)},
        SnippetCase{"htmlWhenNoText", std::nullopt, std::string("<p>One</p><p>Two</p>"), "One Two"},
        SnippetCase{"textWinsOverHTML", std::string(""), std::string("<p>HTML</p>"), ""}),
    [](const ::testing::TestParamInfo<SnippetCase>& info) { return info.param.name; });

// Pieces of mail HTML put together below: blocks, inline runs, white space of every kind, what the
// cleaner removes between words, tag soup and text long enough for the cut.
const std::vector<std::string>& htmlPieces() {
    static const std::vector<std::string> pieces{
        "<p>First paragraph.</p>",
        "<div>block<div>inside</div>after</div>",
        "word<b>bold</b>word <i> spaced </i> end",
        "a<script>var x = '<p>';</script>b",
        "c<style>p { color: red }</style>d",
        "e<!-- comment -->f",
        "g<img src=\"https://img.example/a.png\" alt=\"picture\">h",
        "<img src=\"https://t.hubspotemail.net/e1/o.png\" width=1 height=1>pixel",
        "i<noscript>no script</noscript>j",
        "k<svg><text>drawn</text></svg>l",
        "m<textarea>typed</textarea>n<select><option>o</option></select>",
        "o<iframe src=\"https://evil.example\">frame</iframe>p",
        "<template><p>kept out</p></template>q",
        "<table><tr><td>cell one</td><td>cell two</td></tr><tr><th>head</th></tr></table>",
        "<table>text in table<td>stray cell",
        "<ul><li>one</li><li>two<ol><li>inner</li></ol></li></ul>",
        "<h1>Title</h1><h2>Sub</h2><blockquote>quoted<br>line</blockquote>",
        "<pre>\n\nfirst line\n  indented\n</pre>after pre",
        "x<pre>\nkept</pre>y",
        "<br><br>breaks<br/>between<br>",
        "caf\xC3\xA9 &amp; &lt;tag&gt; &nbsp;&nbsp; \xC2\xA0 text &#x2028; &#8195; wide\xE3\x80\x80space",
        "zero\xE2\x80\x8Bwidth and soft&shy;hyphen",
        "e\xCC\x81\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 clusters",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",
        "<a href=\"https://shop.example/p?utm_source=nl&id=3\">Shop at shop.example</a>",
        "<a href=\"javascript:alert(1)\">js link</a><a "
        "href=\"https://evil.example\">https://bank.example</a>",
        "<form action=\"https://evil.example/post\"><input name=q value=v><button>Go</button></form>",
        "<b><i><u>nested <b>bold</i> mis</u>nested</b></p>",
        "<p>open paragraph<p>another<div>div in p</div>",
        "<span style=\"display:none\">hidden preheader text</span>",
        "<center><font face=Arial>old markup</font></center>",
        "<math><mi>x</mi></math>after math",
        "<object data=x>object text</object><embed src=y>",
        "\t\r\n  \n",
        "bad \xFF\xFE bytes",
        "<![CDATA[cdata]]>",
        "</>stray end</p></div>",
        "<dl><dt>term</dt><dd>definition</dd></dl>",
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
        "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.</p>",
    };
    return pieces;
}

// The snippet of a stored HTML body is made from the parse that cleaned it: for every document it is
// the snippet of the cleaned HTML read again.
TEST(StoredBodyBuilder, SnippetOfTheCleaningParseIsThatOfTheCleanedHTML) {
    std::vector<std::string> documents = htmlPieces();
    documents.push_back("");
    documents.push_back("<html><head><title>Only a title</title></head><body></body></html>");
    documents.push_back(repeated("<div>", 700) + "deep text" + repeated("</div>", 700) + "after");
    documents.push_back(repeated("<b><p>", 400) + "soup");
    std::mt19937 random(86);
    std::uniform_int_distribution<std::size_t> pick(0, htmlPieces().size() - 1);
    for (int document = 0; document < 300; ++document) {
        std::string html =
            document % 3 == 0 ? "<html><head><title>t</title><style>p{}</style></head><body>" : "";
        for (int i = 0; i < 2 + document % 19; ++i)
            html += htmlPieces()[pick(random)];
        documents.push_back(std::move(html));
    }
    const MailHTMLPipeline pipeline = MailHTMLPipeline::standard();
    for (const std::string& html : documents) {
        const Bytes raw = bytesOf("Content-Type: text/html; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                                  html);
        const StoredBody body = AccountSyncer::makeStoredBody(raw, 1, pipeline, false);
        ASSERT_TRUE(body.html) << html;
        EXPECT_EQ(AccountSyncer::makeSnippet(body), AccountSyncer::makeSnippet(std::nullopt, body.html))
            << html;
    }
    // And the stored fixtures, with and without a text part.
    for (const char* name : {"alternative.eml", "related_inline.eml", "broken_charsets.eml",
                             "html_only_latin2.eml", "empty_text.eml", "nameless_pdf.eml", "forwarded.eml"}) {
        const StoredBody body = AccountSyncer::makeStoredBody(fixture(name), 1, pipeline, false);
        EXPECT_EQ(AccountSyncer::makeSnippet(body), AccountSyncer::makeSnippet(body.text, body.html)) << name;
    }
}

// --- The store step ---

using StoredBodyStore = SyncerFixture<>;

TEST_F(StoredBodyStore, RewritesSnippetAttachmentFlagAndSenderVerification) {
    store().saveMessages({storedMessage(account, "INBOX", 5, "ada@example.org")});
    const std::int64_t id = *store().fetchMessageByUID(account, "INBOX", 5)->id;
    const std::string authenticated =
        "Authentication-Results: mx.example.net; dmarc=pass header.from=example.org\r\n";

    // Only the receiving server's own results count.
    syncer().setReceivingServer("mx.example.net");
    const StoredBody first =
        syncer().storeBody(joined(bytesOf(authenticated), fixture("nameless_pdf.eml")), id);
    const std::optional<StoredBody> saved = store().fetchBody(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->raw, first.raw);
    EXPECT_EQ(saved->text, first.text);
    EXPECT_EQ(saved->attachmentNames, "part_2.pdf\npart_3_1.dat");
    StoredMessage row = *store().fetchMessageByUID(account, "INBOX", 5);
    EXPECT_EQ(row.snippet, "Invoice attached.");
    EXPECT_EQ(row.hasAttachment, true);
    EXPECT_EQ(row.senderVerified, true);

    // Stored again from a forwarded message only: no attachment, and no trusted results.
    syncer().setReceivingServer("other.example.net");
    syncer().storeBody(joined(bytesOf(authenticated), fixture("forwarded.eml")), id);
    row = *store().fetchMessageByUID(account, "INBOX", 5);
    EXPECT_EQ(row.snippet, "Forwarding this.");
    EXPECT_EQ(row.hasAttachment, false);
    EXPECT_EQ(row.senderVerified, false);

    // A message that does not parse writes nothing.
    EXPECT_ANY_THROW(syncer().storeBody({}, id));
    EXPECT_EQ(store().fetchBody(id)->attachmentNames, "");
}

} // namespace
} // namespace tolvex::test
