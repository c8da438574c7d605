// Conversion between the stored rich text and the editor's document: what a document the user edited
// reads back as, and round trips of normalised rich texts.
#include "gui/compose/editor/rich_text_conversion.h"
#include "gui/qt_application.h"
#include "gui/rich_text_editor_support.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace test;
using Kind = RichText::Kind;

// The character format of ordinary text, outside a list.
QTextCharFormat base() {
    return RichTextConversion::typingAttributes(std::nullopt).character;
}
// The character format of text in a list of this kind. It carries the list property, which is how
// richText() knows a list line.
QTextCharFormat listed(Kind kind) {
    return RichTextConversion::typingAttributes(kind).character;
}

// A document written line by line, as the user's edits leave it.
class Writer {
public:
    explicit Writer(QTextDocument& document) : cursor_(&document) {}
    // Starts a line. A new QTextDocument already has one empty block, so the first call formats
    // that block instead of inserting another; otherwise each document would begin with an extra
    // empty paragraph. The character format is also set on the block itself, the only place an
    // empty line can carry the list property.
    Writer& line(const QTextCharFormat& own = base(), const QTextBlockFormat& paragraph = {}) {
        if (first_) {
            cursor_.setBlockFormat(paragraph);
            cursor_.setBlockCharFormat(own);
            first_ = false;
        } else {
            cursor_.insertBlock(paragraph, own);
        }
        return *this;
    }
    Writer& text(const QString& text, const QTextCharFormat& format = base()) {
        cursor_.insertText(text, format);
        return *this;
    }

private:
    QTextCursor cursor_;
    bool first_ = true;
};

// Works on its own copy, so a format passed in, such as the shared anchor below, stays as it was.
QTextCharFormat with(QTextCharFormat format, const std::function<void(QTextCharFormat&)>& change) {
    change(format);
    return format;
}

struct ReadCase {
    std::string name;
    std::function<void(Writer&)> write;
    RichText expected;
};

TEST(RichTextConversion, ReadsEditedDocumentsBack) {
    // A link without underline, for the underlined link case to build on.
    const QTextCharFormat anchor = with(base(), [](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref(QStringLiteral("https://example.org/a"));
    });
    // The expected values show two ways of finding a kind: a quote is known by its text, "> " or a
    // lone ">", while a list line is known by the property on its characters and its marker is
    // merely cut off.
    const std::vector<ReadCase> cases = {
        {"an empty document is one empty paragraph", [](Writer&) {}, RichText{{paragraph("")}}},
        {"a typed \"> note\" is a quote", [](Writer& w) { w.line().text(QStringLiteral("> note")); },
         RichText{{item(Kind::quote, "note")}}},
        {"\">\" alone is a quote without runs", [](Writer& w) { w.line().text(QStringLiteral(">")); },
         RichText{{item(Kind::quote, "")}}},
        {"\">x\" stays a paragraph", [](Writer& w) { w.line().text(QStringLiteral(">x")); },
         RichText{{paragraph(">x")}}},
        {"a numbered line keeps its text without the number",
         [](Writer& w) {
             w.line(listed(Kind::numbered), RichTextConversion::typingAttributes(Kind::numbered).paragraph)
                 .text(QStringLiteral("7. x"), listed(Kind::numbered));
         },
         RichText{{item(Kind::numbered, "x")}}},
        {"a number in another script is a prefix",
         [](Writer& w) {
             // U+0663 is the Arabic-Indic digit three, so the prefix is not limited to the digits
             // 0 to 9. This line also has no list paragraph format: the character property is
             // enough.
             w.line(listed(Kind::numbered)).text(QStringLiteral("\u0663. x"), listed(Kind::numbered));
         },
         RichText{{item(Kind::numbered, "x")}}},
        {"a bullet whose marker was deleted keeps its text",
         [](Writer& w) {
             // The property says bullet while the text starts with a number. The kind follows the
             // property, and the number is still removed as a marker, leaving "done".
             w.line(listed(Kind::bullet)).text(QStringLiteral("1. done"), listed(Kind::bullet));
         },
         RichText{{item(Kind::bullet, "done")}}},
        {"a bullet without any marker keeps all its text",
         [](Writer& w) { w.line(listed(Kind::bullet)).text(QStringLiteral("milk"), listed(Kind::bullet)); },
         RichText{{item(Kind::bullet, "milk")}}},
        {"an empty line carrying the list property is an empty paragraph",
         [](Writer& w) { w.line(listed(Kind::bullet)).line(); }, RichText{{paragraph(""), paragraph("")}}},
        {"a list property of another value is no list",
         [](Writer& w) {
             // The line looks like a bullet and has the property, but with a value that names no
             // list kind. It stays a paragraph and keeps its marker as plain text.
             w.line().text(QStringLiteral("\u2022 x"), with(base(), [](QTextCharFormat& f) {
                               f.setProperty(RichTextConversion::listItemKey, QStringLiteral("quote"));
                           }));
         },
         RichText{{paragraph("\u2022 x")}}},
        {"an underlined link is a link without underline",
         [&](Writer& w) {
             // An underline on a link counts as part of how links look, not as the user's
             // formatting, so it is not stored.
             w.line().text(QStringLiteral("site"),
                           with(anchor, [](QTextCharFormat& f) { f.setFontUnderline(true); }));
         },
         RichText{{block(Kind::paragraph, {linked("site", "https://example.org/a")})}}},
        {"a javascript link is dropped and its text stays",
         [](Writer& w) {
             w.line().text(QStringLiteral("run"), with(base(), [](QTextCharFormat& f) {
                               f.setAnchor(true);
                               f.setAnchorHref(QStringLiteral("javascript:alert(1)"));
                               // The underline goes together with the refused link: the expected
                               // run has no flags at all.
                               f.setFontUnderline(true);
                           }));
         },
         RichText{{paragraph("run")}}},
        {"another font, size and colour keep only bold and italic",
         [](Writer& w) {
             QTextCharFormat other;
             other.setFontFamilies({QStringLiteral("Serif")});
             other.setFontPointSize(30);
             other.setForeground(Qt::red);
             // The limit for bold lies between the two weights used here: DemiBold reads as bold,
             // Medium does not.
             other.setFontWeight(QFont::DemiBold);
             w.line().text(QStringLiteral("loud"), other);
             other.setFontWeight(QFont::Medium);
             other.setFontItalic(true);
             w.text(QStringLiteral(" soft"), other);
         },
         RichText{{block(Kind::paragraph, {bold("loud"),
                                           [] {
                                               RichText::Run run = plain(" soft");
                                               run.italic = true;
                                               return run;
                                           }()})}}},
        {"neighbouring runs with the same flags merge",
         [](Writer& w) {
             // Qt starts a new fragment wherever the character format changes. Size is not stored,
             // so a difference in size alone must not leave two runs.
             w.line().text(QStringLiteral("a"),
                           with(base(), [](QTextCharFormat& f) { f.setFontPointSize(9); }));
             w.text(QStringLiteral("b"));
         },
         RichText{{paragraph("ab")}}},
    };
    // Each case gets a fresh document, so nothing carries over, and its name is printed when it
    // fails.
    for (const ReadCase& entry : cases) {
        QTextDocument document;
        Writer writer(document);
        entry.write(writer);
        EXPECT_EQ(RichTextConversion::richText(document), entry.expected) << entry.name;
    }
}

TEST(RichTextConversion, WritesNumbersAfreshAndMarksListLines) {
    const RichText rich{{item(Kind::numbered, "x"), item(Kind::numbered, "y"), item(Kind::bullet, "z"),
                         item(Kind::numbered, "w"), item(Kind::quote, "q"), item(Kind::quote, "")}};
    QTextDocument document;
    RichTextConversion::attributedString(rich, document);
    // Numbering restarts after a line of another kind: x and y get 1 and 2, the bullet comes
    // between, and w gets 1 again. The empty quote is written as ">" without a space after it.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("1. x\n2. y\n\u2022 z\n1. w\n> q\n>"));
    for (QTextBlock line = document.begin(); line.isValid(); line = line.next()) {
        // Blocks 0 to 3 are the list lines; 4 and 5 are quotes, which must not carry the list
        // property.
        const bool list = line.blockNumber() < 4;
        SCOPED_TRACE(line.text().toStdString());
        EXPECT_EQ(line.charFormat().hasProperty(RichTextConversion::listItemKey), list);
        // Margin and indent cancel out on the first line, 22 - 22 = 0, so the marker sits at the
        // edge while wrapped lines start at 22.
        EXPECT_EQ(line.blockFormat().leftMargin(), list ? 22 : 0);
        EXPECT_EQ(line.blockFormat().textIndent(), list ? -22 : 0);
        // Qt keeps the format of a block apart from that of its fragments, so the property is
        // checked in both places.
        for (QTextBlock::iterator it = line.begin(); !it.atEnd(); ++it) {
            EXPECT_EQ(it.fragment().charFormat().hasProperty(RichTextConversion::listItemKey), list);
        }
    }
    // "7. x" read back is written again as "1. x".
    QTextDocument edited;
    Writer(edited).line(listed(Kind::numbered)).text(QStringLiteral("7. x"), listed(Kind::numbered));
    QTextDocument again;
    RichTextConversion::attributedString(RichTextConversion::richText(edited), again);
    EXPECT_EQ(again.toPlainText(), QStringLiteral("1. x"));
    // No blocks: an empty document.
    QTextDocument empty;
    RichTextConversion::attributedString(RichText{}, empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(RichTextConversion, NormalisedRichTextsSurviveARoundTrip) {
    RichText::Run all = plain("all");
    // One run with the four flags on at once, so that a flag lost on the way shows up.
    all.bold = all.italic = all.underline = all.strikethrough = true;
    RichText::Run boldLink = linked("docs", "https://example.org/docs?a=1&b=2");
    boldLink.bold = true;
    RichText::Run struck = plain(" gone");
    struck.strikethrough = true;
    // These must already be in the form richText() returns, or the comparison fails although the
    // conversion is right: neighbouring runs differ in flags or link, and links have no underline.
    // The numbered item "1" is written as "1. 1", so only one prefix may be cut. The empty bullet
    // survives because its marker is written; a list line without text would read back as a
    // paragraph.
    const std::vector<RichText> cases = {
        RichText{{paragraph("")}},
        RichText{{paragraph("one"), paragraph("two")}},
        RichText{{paragraph("last line is empty"), paragraph("")}},
        RichText{{block(Kind::paragraph, {plain("Say "), all, struck})}},
        RichText{{block(Kind::paragraph,
                        {plain("see "), boldLink, plain(" or "), linked("me", "mailto:me@example.org")})}},
        RichText{{item(Kind::bullet, "a"), item(Kind::bullet, ""), paragraph("between"),
                  item(Kind::numbered, "1"), item(Kind::numbered, "2"), item(Kind::bullet, "b"),
                  item(Kind::numbered, "again")}},
        RichText{{item(Kind::quote, "quoted"), item(Kind::quote, ""), block(Kind::quote, {bold("loud")})}},
        RichText{{block(Kind::numbered, {plain("\u00e9t\u00e9 "), bold("\U0001F600")})}},
    };
    for (const RichText& rich : cases) {
        QTextDocument document;
        RichTextConversion::attributedString(rich, document);
        // Compares the whole structure; the plain text is printed on failure to show what was
        // written.
        EXPECT_EQ(RichTextConversion::richText(document), rich) << document.toPlainText().toStdString();
    }
}

TEST(RichTextConversion, RunAttributesKeepOnlySafeLinks) {
    EXPECT_FALSE(RichTextConversion::runAttributes(linked("x", "javascript:x"), std::nullopt).isAnchor());
    // An allowed scheme is not enough: "http:" names no host, so it makes no link either.
    EXPECT_FALSE(RichTextConversion::runAttributes(linked("x", "http:"), std::nullopt).isAnchor());
    const QTextCharFormat trimmed =
        RichTextConversion::runAttributes(linked("x", "  https://example.org  "), Kind::bullet);
    // Spaces around the address are removed before it is stored, and the link keeps the list
    // property, so a link inside a bullet still reads as part of the list.
    EXPECT_EQ(trimmed.anchorHref(), QStringLiteral("https://example.org"));
    EXPECT_EQ(RichTextConversion::listKind(trimmed), Kind::bullet);
    EXPECT_FALSE(trimmed.fontUnderline());
    const RichTextConversion::Attributes quote = RichTextConversion::typingAttributes(Kind::quote);
    // A quote gets neither list property nor margin; its "> " text is what marks it when it is
    // read back.
    EXPECT_FALSE(quote.character.hasProperty(RichTextConversion::listItemKey));
    EXPECT_EQ(quote.paragraph.leftMargin(), 0);
}

} // namespace
} // namespace tolvex
