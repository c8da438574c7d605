/*
 * Pins down how a rich text made of blocks and styled runs turns into HTML, plain text and JSON,
 * and how plain text is read back into blocks. The tests build blocks by hand with two small
 * helpers and compare whole output strings, so a changed line break or tag order fails them. Links
 * are checked twice, once through the rendered HTML and once through safeLink itself.
 */
#include "content/rich_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex {
namespace {

using Kind = RichText::Kind;

RichText::Run run(std::string text) {
    RichText::Run made;
    made.text = std::move(text);
    return made;
}

// Starts from run, so all style flags keep their defaults and the link is the one difference.
RichText::Run linked(std::string text, std::string link) {
    RichText::Run made = run(std::move(text));
    made.link = std::move(link);
    return made;
}

// The head ends in a newline and the tail does not. Every block group adds its own newline, so
// expected HTML is head, groups, tail with nothing in between.
const std::string head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n";
const std::string tail = "</body></html>";

TEST(RichTextTest, EmptyTextIsPlainWithAnEmptyBody) {
    // A text without blocks renders no div at all, unlike one read from an empty string, which has
    // one empty paragraph.
    const RichText empty;
    EXPECT_EQ(empty.plainText(), "");
    EXPECT_EQ(empty.html(), head + tail);
    EXPECT_TRUE(empty.isPlain());
}

TEST(RichTextTest, ListsRestartAfterOtherBlocks) {
    // Neighbouring blocks of one list kind share a ul or ol, and any other kind closes it.
    // Numbering restarts with each group: d and e are 1 and 2, then the bullet f intervenes and g
    // is 1 again.
    const RichText text{{{Kind::bullet, {run("a")}},
                         {Kind::bullet, {run("b")}},
                         {Kind::paragraph, {run("c")}},
                         {Kind::numbered, {run("d")}},
                         {Kind::numbered, {run("e")}},
                         {Kind::bullet, {run("f")}},
                         {Kind::numbered, {run("g")}}}};
    EXPECT_EQ(text.plainText(), "\u2022 a\n\u2022 b\nc\n1. d\n2. e\n\u2022 f\n1. g");
    EXPECT_EQ(text.html(), head +
                               "<ul><li>a</li><li>b</li></ul>\n<div>c</div>\n<ol><li>d</li><li>e</li></ol>\n"
                               "<ul><li>f</li></ul>\n<ol><li>g</li></ol>\n" +
                               tail);
    EXPECT_FALSE(text.isPlain());
}

TEST(RichTextTest, EmptyBlocksAndQuoteGroups) {
    const RichText text{{{Kind::paragraph, {}},
                         {Kind::bullet, {}},
                         {Kind::quote, {run("a")}},
                         {Kind::quote, {}},
                         {Kind::quote, {run("b")}}}};
    // Empty blocks must stay visible as lines. Quote blocks are joined by a br and a newline, and
    // an empty one contributes a br of its own, so a, empty, b gives "a<br>", "<br><br>", "b". An
    // empty paragraph likewise holds a br, but an empty list item holds nothing.
    EXPECT_EQ(text.html(),
              head +
                  "<div><br></div>\n<ul><li></li></ul>\n"
                  "<blockquote style=\"margin:0 0 0 .8ex;border-left:2px solid #ccc;padding-left:1ex\">"
                  "a<br>\n<br><br>\nb</blockquote>\n" +
                  tail);
    // An empty bullet keeps the space after its sign, while an empty quote is a bare > without
    // one.
    EXPECT_EQ(text.plainText(), "\n\u2022 \n> a\n>\n> b");
}

TEST(RichTextTest, RunStylesNestAndLinksPassTheSafeLinkTest) {
    RichText::Run all = run("x<y");
    all.bold = all.italic = all.underline = all.strikethrough = true;
    struct Case {
        RichText::Run run;
        std::string html;
        std::string plain;
    };
    // HTML uses the trimmed link and escapes it, and drops the anchor but keeps the text when the
    // link is refused. Plain text shows the stored link untrimmed in angle brackets, even a
    // refused one, so the reader sees where it pointed. It leaves the link out when the text
    // already says the same, with or without mailto:. A single quote in a link is escaped, whereas
    // a double quote gets the link refused.
    const std::vector<Case> cases{
        {all, "<b><i><u><s>x&lt;y</s></u></i></b>", "x<y"},
        {linked("Docs", " https://ex.org/a?b=1&c='2' "),
         "<a href=\"https://ex.org/a?b=1&amp;c=&#39;2&#39;\">Docs</a>",
         "Docs < https://ex.org/a?b=1&c='2' >"},
        {linked("Docs", "https://ex.org/\"onclick=\""), "Docs", "Docs <https://ex.org/\"onclick=\">"},
        {linked("ann@x.org", "mailto:ann@x.org"), "<a href=\"mailto:ann@x.org\">ann@x.org</a>", "ann@x.org"},
        {linked("https://x.org", "https://x.org"), "<a href=\"https://x.org\">https://x.org</a>",
         "https://x.org"},
        {linked("Docs", "javascript:alert(1)"), "Docs", "Docs <javascript:alert(1)>"},
        {linked("Docs", "http:"), "Docs", "Docs <http:>"},
        {linked("Docs", "HTTPS://Ex.org"), "<a href=\"HTTPS://Ex.org\">Docs</a>", "Docs <HTTPS://Ex.org>"},
        {run("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;", "&<>\"'"},
    };
    for (const Case& c : cases) {
        const RichText text{{{Kind::paragraph, {c.run}}}};
        EXPECT_EQ(text.html(), head + "<div>" + c.html + "</div>\n" + tail) << c.html;
        EXPECT_EQ(text.plainText(), c.plain);
    }
}

TEST(RichTextTest, SafeLinkAcceptsOnlyWebAndMailLinks) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"  https://example.org/x \n", "https://example.org/x"},
        {"http://h", "http://h"},
        {"mailto:a@b", "mailto:a@b"},
        {"MAILTO:", "MAILTO:"},
        {"http://", std::nullopt},
        {"http://:80/x", std::nullopt},
        {"https:", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,<b>", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"example.org", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(RichText::safeLink(target), expected) << target;
    }
}

TEST(RichTextTest, PlainTextRoundTripsQuotes) {
    // Only > followed by a space or the line's end marks a quote, so ">c" stays a paragraph. The
    // final newline yields one more empty paragraph, which lets plainText write that newline
    // again.
    const RichText text = RichText::fromPlainText("a\r\n> b\n>\n> \n>c\n");
    const std::vector<RichText::Block> expected{
        {Kind::paragraph, {run("a")}},  {Kind::quote, {run("b")}}, {Kind::quote, {}}, {Kind::quote, {}},
        {Kind::paragraph, {run(">c")}}, {Kind::paragraph, {}}};
    EXPECT_EQ(text.blocks, expected);
    // The result is not byte for byte the input: CRLF becomes LF and "> " becomes ">".
    EXPECT_EQ(text.plainText(), "a\n> b\n>\n>\n>c\n");
    EXPECT_TRUE(text.isPlain());
    EXPECT_EQ(RichText::fromPlainText("").blocks, (std::vector<RichText::Block>{{Kind::paragraph, {}}}));
    // Bullets and numbers typed as text are not turned into lists.
    EXPECT_EQ(RichText::fromPlainText("\u2022 x\n1. y").blocks[0].kind, Kind::paragraph);
    // A lone carriage return does not end a line and stays in the run.
    EXPECT_EQ(RichText::fromPlainText("a\rb").blocks[0].runs[0].text, "a\rb");
}

TEST(RichTextTest, NormalisingMergesOnlyMatchingRuns) {
    RichText::Run bold = run("B");
    bold.bold = true;
    // Empty runs vanish before neighbours are compared, so a and b meet and become "ab". Runs with
    // the same link join as well, but a different link or style keeps them apart.
    const RichText text = RichText::normalized(
        {{Kind::paragraph,
          {run("a"), run(""), run("b"), linked("c", "https://x"), linked("d", "https://x"),
           linked("e", "https://y"), run("f"), bold, run("")}}});
    const std::vector<RichText::Run> expected{run("ab"), linked("cd", "https://x"), linked("e", "https://y"),
                                              run("f"), bold};
    EXPECT_EQ(text.blocks[0].runs, expected);
    EXPECT_EQ(text.blocks[0].text(), "abcdefB");
}

TEST(RichTextTest, JsonKeepsRunsAsStored) {
    // The two equal a runs would be merged by normalized. Getting them back separately shows that
    // reading JSON does not normalise.
    const RichText text{{{Kind::quote, {run("a"), run("a"), linked("l", "x")}}}};
    const nlohmann::json json = text;
    EXPECT_FALSE(json["blocks"][0]["runs"][0].contains("link"));
    EXPECT_EQ(json["blocks"][0]["runs"][2]["link"], "x");
    EXPECT_EQ(json.get<RichText>(), text);
    // Reading is strict: kind names are case-sensitive, runs must be present, and a flag must be a
    // real boolean, so 1 does not pass for true.
    EXPECT_THROW(nlohmann::json::parse(R"({"blocks":[{"kind":"Quote","runs":[]}]})").get<RichText>(),
                 std::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"blocks":[{"kind":"quote"}]})").get<RichText>(), std::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"blocks":[{"kind":"quote","runs":[{"text":"a","bold":1,)"
                                       R"("italic":false,"underline":false,"strikethrough":false}]}]})")
                     .get<RichText>(),
                 std::exception);
}

} // namespace
} // namespace tolvex
