// The compose editor's commands, keys and paste, checked through the text and the rich text it reads back.
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/compose/editor/rich_text_conversion.h"
#include "gui/qt_application.h"
#include "gui/rich_text_editor_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace test;
using Kind = RichText::Kind;

// Drives a real text view and its controller with commands and key presses, then compares the
// visible text and the rich text read back. The two differ for lists: markers such as "1. " are
// characters of the document, so they count in the positions given to select and caret, while
// content() gives the items without them. SetUp binds the controller to the view, which commands
// need before they can act. Where a test counts changes, its spy is created after the starting
// content is set, so the setup itself is not counted.
class RichTextEditor : public ::testing::Test {
protected:
    void SetUp() override {
        controller.setTextView(&view);
        view.resize(420, 300);
    }

    // The cursor from textCursor() is a copy, so nothing moves until it is set back. The anchor
    // stays at `from` and the caret ends at `to`.
    void select(int from, int to) {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }
    void caret(int at) { select(at, at); }
    // characterCount() includes the closing paragraph separator, which cannot be selected past:
    // "half plain" counts 11, and the last valid position is 10.
    void selectAll() { select(0, view.document()->characterCount() - 1); }
    QString text() const { return view.toPlainText(); }
    RichText content() const { return view.content(); }
    void type(const QString& keys) { QTest::keyClicks(&view, keys); }
    void press(Qt::Key key) { QTest::keyClick(&view, key); }

    ComposeTextView view;
    RichTextController controller;
};

TEST_F(RichTextEditor, BoldGoesFromHalfToAllToNone) {
    view.setContent(RichText{{block(Kind::paragraph, {bold("half"), plain(" plain")})}});
    selectAll();
    controller.toggleTrait(RichTextController::Trait::bold);
    EXPECT_EQ(content(), RichText{{block(Kind::paragraph, {bold("half plain")})}});
    controller.toggleTrait(RichTextController::Trait::bold);
    EXPECT_EQ(content(), RichText{{paragraph("half plain")}});
    // Italic and underline follow the same rule: one styled run is not all of them.
    select(0, 4);
    controller.toggleAttribute(RichTextController::Attribute::underline);
    // Only the four letters of "half" are underlined here, so the toggle has to extend the
    // underline, not take it away.
    selectAll();
    controller.toggleAttribute(RichTextController::Attribute::underline);
    const RichText underlined = content();
    // A single run shows that all ten characters now share one style. The check is fatal because
    // the next line indexes that run.
    ASSERT_EQ(underlined.blocks.at(0).runs.size(), 1U);
    EXPECT_TRUE(underlined.blocks[0].runs[0].underline);
}

TEST_F(RichTextEditor, BoldWithoutSelectionChangesNoTextOnlyWhatIsTypedNext) {
    view.setContent(RichText{{paragraph("ab")}});
    caret(2);
    QSignalSpy changes(&view, &ComposeTextView::contentChanged);
    // With an empty selection the toggle affects only the format for the next typed characters.
    // The document stays as it is, so no change may be reported.
    controller.toggleTrait(RichTextController::Trait::bold);
    EXPECT_EQ(text(), QStringLiteral("ab"));
    EXPECT_EQ(changes.count(), 0);
    type(QStringLiteral("cd"));
    EXPECT_EQ(content(), RichText{{block(Kind::paragraph, {plain("ab"), bold("cd")})}});
}

TEST_F(RichTextEditor, NumberedListOverThreeParagraphsAndBackIsOneUndoStepEach) {
    view.setContent(RichText{{paragraph("a"), paragraph("b"), paragraph("c")}});
    // "a\nb\nc" is five characters long, the line breaks included, so 0 to 5 covers the three
    // paragraphs.
    select(0, 5);
    QSignalSpy changes(&view, &ComposeTextView::contentChanged);
    controller.toggleList(Kind::numbered);
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. b\n3. c"));
    EXPECT_EQ(content(),
              (RichText{{item(Kind::numbered, "a"), item(Kind::numbered, "b"), item(Kind::numbered, "c")}}));
    // Three markers and three indents were written, yet listeners must hear of one change.
    EXPECT_EQ(changes.count(), 1);
    for (QTextBlock line = view.document()->begin(); line.isValid(); line = line.next()) {
        EXPECT_EQ(line.blockFormat().leftMargin(), 22);
    }
    // The markers have made the text 14 characters long, so the selection is made afresh from the
    // current length.
    selectAll();
    controller.toggleList(Kind::numbered);
    EXPECT_EQ(text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(content(), (RichText{{paragraph("a"), paragraph("b"), paragraph("c")}}));
    EXPECT_EQ(view.document()->begin().blockFormat().leftMargin(), 0);
    // Each undo takes back one whole command: the first brings back the numbers, the second the
    // plain paragraphs.
    view.undo();
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. b\n3. c"));
    view.undo();
    EXPECT_EQ(text(), QStringLiteral("a\nb\nc"));
}

TEST_F(RichTextEditor, ListCommandsRenumberAndRestart) {
    struct Case {
        std::string name;
        RichText start;
        int from, to;
        Kind kind;
        QString expected;
    };
    // The positions need not cover whole lines. In the first case 6 lies just before the "b" of
    // the second bullet, and touching that line is enough to convert it. In the second case 6
    // falls inside the marker "2. ", which begins at 5, and the caret alone picks the line.
    const std::vector<Case> cases = {
        {"numbered over bullets counts from 1", RichText{{item(Kind::bullet, "a"), item(Kind::bullet, "b")}},
         0, 6, Kind::numbered, QStringLiteral("1. a\n2. b")},
        {"a bullet between numbered items restarts the count",
         RichText{{item(Kind::numbered, "a"), item(Kind::numbered, "b"), item(Kind::numbered, "c")}}, 6, 6,
         Kind::bullet, QStringLiteral("1. a\n\u2022 b\n1. c")},
        {"a plain paragraph that begins with \"1. \" keeps it", RichText{{paragraph("1. x")}}, 0, 0,
         Kind::bullet, QStringLiteral("\u2022 1. x")},
        {"a bullet list in an empty document", RichText{}, 0, 0, Kind::bullet, QStringLiteral("\u2022 ")},
    };
    for (const Case& entry : cases) {
        view.setContent(entry.start);
        select(entry.from, entry.to);
        controller.toggleList(entry.kind);
        EXPECT_EQ(text(), entry.expected) << entry.name;
    }
    // The document still holds the last case, a line with nothing but its marker. It must count as
    // a bullet item even without text of its own, so the last case has to stay last.
    EXPECT_EQ(RichTextConversion::blockListKind(view.document()->begin()), Kind::bullet);
}

TEST_F(RichTextEditor, ReturnContinuesAListAndRenumbersBelow) {
    view.setContent(
        RichText{{item(Kind::numbered, "a"), item(Kind::numbered, "b"), item(Kind::numbered, "c")}});
    caret(9); // end of "2. b"
    QSignalSpy changes(&view, &ComposeTextView::contentChanged);
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. b\n3. \n4. c"));
    // The new line, its marker and the new number of "c" arrive as one change.
    EXPECT_EQ(changes.count(), 1);
    // Typing without moving the caret also proves that Return left it behind the new "3. ".
    type(QStringLiteral("new"));
    EXPECT_EQ(content(), (RichText{{item(Kind::numbered, "a"), item(Kind::numbered, "b"),
                                    item(Kind::numbered, "new"), item(Kind::numbered, "c")}}));
    view.undo(); // the typing
    view.undo(); // Return with its renumbering
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. b\n3. c"));
    // Return in the middle of an item splits it.
    caret(8); // "2. |b"
    // The undos restored three items, so position 8 is just after "2. ", which starts at 5. The
    // "b" moves down into an item of its own and "c" becomes 4.
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. \n3. b\n4. c"));
}

TEST_F(RichTextEditor, ReturnOnAnEmptyItemEndsTheList) {
    view.setContent(RichText{{item(Kind::bullet, "a"), item(Kind::bullet, "")}});
    caret(text().size());
    press(Qt::Key_Return);
    // Return used up the marker and added no line: the empty item itself becomes the paragraph
    // after the list.
    EXPECT_EQ(text(), QStringLiteral("\u2022 a\n"));
    const QTextBlock last = view.document()->lastBlock();
    EXPECT_EQ(last.blockFormat().leftMargin(), 0);
    EXPECT_FALSE(RichTextConversion::blockListKind(last));
    type(QStringLiteral("x"));
    EXPECT_EQ(content(), (RichText{{item(Kind::bullet, "a"), paragraph("x")}}));
    // The caret stands where a marker was, so its character format could carry over to typed text.
    // Neither the listItemKey property nor a weight of DemiBold or more may remain.
    EXPECT_FALSE(view.currentCharFormat().hasProperty(RichTextConversion::listItemKey));
    EXPECT_LT(view.currentCharFormat().fontWeight(), QFont::DemiBold);
    // Return in a plain paragraph is an ordinary line.
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("\u2022 a\nx\n"));

    // Ending a list in the middle starts the items below it again at 1, as they will be sent.
    view.setContent(
        RichText{{item(Kind::numbered, "a"), item(Kind::numbered, ""), item(Kind::numbered, "c")}});
    caret(8); // after "2. "
    press(Qt::Key_Return);
    EXPECT_EQ(text(), QStringLiteral("1. a\n\n1. c"));
    // The removed marker and the new number of the item below come back in a single step.
    view.undo();
    EXPECT_EQ(text(), QStringLiteral("1. a\n2. \n3. c"));
}

TEST_F(RichTextEditor, InsertLinkCompletesOrRefusesTheAddress) {
    struct Case {
        QString typed;
        bool accepted;
        std::string target;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("a@b.test"), true, "mailto:a@b.test"},
        {QStringLiteral("  example.org\t"), true, "https://example.org"},
        {QStringLiteral("http://example.org/x"), true, "http://example.org/x"},
        {QStringLiteral("ftp://x"), false, ""},
        {QStringLiteral(""), false, ""},
        {QStringLiteral("https://"), false, ""},
        {QStringLiteral("javascript:alert(1)"), false, ""},
    };
    for (const Case& entry : cases) {
        // Names the typed address in each failure below, since the checks are shared by the cases.
        SCOPED_TRACE(entry.typed.toStdString());
        // Over a selection.
        view.setContent(RichText{{paragraph("see here")}});
        // Positions 4 to 8 are "here". With a selection its text stays visible and only gains the
        // target; the typed address is not inserted.
        select(4, 8);
        EXPECT_EQ(controller.insertLink(entry.typed), entry.accepted);
        if (entry.accepted) {
            EXPECT_EQ(content(),
                      RichText{{block(Kind::paragraph, {plain("see "), linked("here", entry.target)})}});
        } else {
            // A refusal must leave the text and its runs untouched, not only return false.
            EXPECT_EQ(content(), RichText{{paragraph("see here")}});
        }
        // At the caret: the typed text, trimmed, shows; the target is the completed address.
        view.setContent(RichText{{paragraph("go ")}});
        caret(3);
        EXPECT_EQ(controller.insertLink(entry.typed), entry.accepted);
        if (entry.accepted) {
            EXPECT_EQ(
                content(),
                RichText{{block(Kind::paragraph,
                                {plain("go "), linked(entry.typed.trimmed().toStdString(), entry.target)})}});
            // The caret is now right behind the link, where typed text would otherwise take over
            // the link's format.
            type(QStringLiteral(" next"));
            EXPECT_FALSE(content().blocks[0].runs.back().link) << "typing after a link does not extend it";
        } else {
            EXPECT_EQ(text(), QStringLiteral("go "));
        }
    }
    // This controller was never given a view. An address that is accepted elsewhere must return
    // false here instead of reaching for a missing view.
    RichTextController empty;
    EXPECT_FALSE(empty.insertLink(QStringLiteral("example.org")));
}

TEST_F(RichTextEditor, RemoveLinkAndClearFormatting) {
    RichText::Run styled = linked("styled", "https://example.org");
    styled.bold = styled.italic = styled.strikethrough = true;
    view.setContent(RichText{{block(Kind::bullet, {styled, plain(" text")})}});
    // Position 4 is inside "styled", which starts at 2 after the bullet and its space, so the
    // caret is on the link and still nothing is removed.
    caret(4);
    controller.removeLink();
    EXPECT_TRUE(content().blocks[0].runs[0].link) << "without a selection nothing changes";
    selectAll();
    // Clearing takes the link and the character styles, after which both runs merge into one. The
    // bullet and its indent of 22 belong to the line and stay.
    controller.clearFormatting();
    EXPECT_EQ(text(), QStringLiteral("\u2022 styled text"));
    EXPECT_EQ(content(), RichText{{item(Kind::bullet, "styled text")}});
    EXPECT_EQ(view.document()->begin().blockFormat().leftMargin(), 22);
    // Brings back the link and styles in one step, so that removing the link can be checked on a
    // run that is also bold. Positions 2 to 8 are exactly "styled".
    view.undo();
    select(2, 8);
    controller.removeLink();
    EXPECT_FALSE(content().blocks[0].runs[0].link);
    EXPECT_TRUE(content().blocks[0].runs[0].bold);
}

TEST_F(RichTextEditor, PasteAndDropInsertPlainText) {
    view.setContent(RichText{{paragraph("x")}});
    caret(1);
    // Offers the same clip as HTML and as text, with a line break only in the text, so the result
    // shows which one was used. The clipboard takes ownership of the object, so the test does not
    // delete it. "\r\n" must give one paragraph break, not two.
    auto* const styled = new QMimeData;
    styled->setHtml(QStringLiteral("<b style=\"color:red\">bold</b> <a href=\"https://example.org\">link</a>"
                                   "<img src=\"https://example.org/i.png\">"));
    styled->setText(QStringLiteral(" bold link\r\nnext"));
    QApplication::clipboard()->setMimeData(styled);
    view.paste();
    EXPECT_EQ(content(), (RichText{{paragraph("x bold link"), paragraph("next")}}));
}

TEST_F(RichTextEditor, SpaceOrReturnAfterAnAddressMakesItALink) {
    struct Case {
        QString typed;
        RichText expected;
    };
    // The comma after the first address stays outside the link. Return makes the link and also
    // starts the empty paragraph expected behind it. A bare "example.org" stays plain here
    // although insertLink accepts it, since the user did not ask for a link.
    const std::vector<Case> cases = {
        {QStringLiteral("see https://example.org/a, "),
         RichText{
             {block(Kind::paragraph, {plain("see "), linked("https://example.org/a", "https://example.org/a"),
                                      plain(", ")})}}},
        {QStringLiteral("mail a@b.test\n"),
         RichText{{block(Kind::paragraph, {plain("mail "), linked("a@b.test", "mailto:a@b.test")}),
                   paragraph("")}}},
        {QStringLiteral("ftp://example.org "), RichText{{paragraph("ftp://example.org ")}}},
        {QStringLiteral("https:// "), RichText{{paragraph("https:// ")}}},
        {QStringLiteral("example.org "), RichText{{paragraph("example.org ")}}},
    };
    for (const Case& entry : cases) {
        view.setContent(RichText{});
        // Characters go in one at a time, as the link is made by the key that ends the address. A
        // line break is sent as the Return key so that it takes the same path as a user's key
        // press.
        for (const QChar character : entry.typed) {
            if (character == u'\n') {
                press(Qt::Key_Return);
            } else {
                type(QString(character));
            }
        }
        EXPECT_EQ(content(), entry.expected) << entry.typed.toStdString();
    }
}

TEST_F(RichTextEditor, SelectionOrAllAndReplaceText) {
    view.setContent(RichText{{paragraph("abc"), block(Kind::paragraph, {bold("def")})}});
    caret(1);
    const auto all = controller.selectionOrAll();
    ASSERT_TRUE(all);
    // A range is a start and a length. Without a selection it spans the whole text: three letters,
    // the break and three letters make 7.
    EXPECT_EQ(all->range, (RichTextController::Range{0, 7}));
    EXPECT_EQ(all->text, QStringLiteral("abc\ndef"));
    select(2, 5);
    // The break between paragraphs comes back as "\n", not as the U+2029 separator that
    // QTextCursor uses in selected text.
    EXPECT_EQ(controller.selectionOrAll()->text, QStringLiteral("c\nd"));

    // Start 5 plus length 3 is 8, past the 7 characters. The range is refused as a whole and not
    // cut to fit.
    controller.replaceText({5, 3}, QStringLiteral("x")); // ends past the text
    EXPECT_EQ(text(), QStringLiteral("abc\ndef"));
    // Start 4 and length 3 are exactly "def". The new text is plain although the old one was bold.
    controller.replaceText({4, 3}, QStringLiteral("xy"));
    EXPECT_EQ(content(), (RichText{{paragraph("abc"), paragraph("xy")}}));
    view.undo();
    EXPECT_EQ(text(), QStringLiteral("abc\ndef"));

    // Lines added inside a list item are plain paragraphs without the list's indent.
    view.setContent(RichText{{item(Kind::bullet, "abc")}});
    // Start 2 skips the bullet and its space, so "abc" is replaced and the marker is kept for the
    // first line.
    controller.replaceText({2, 3}, QStringLiteral("x\ny"));
    EXPECT_EQ(content(), (RichText{{item(Kind::bullet, "x"), paragraph("y")}}));
    EXPECT_EQ(view.document()->lastBlock().blockFormat().leftMargin(), 0);

    RichTextController empty;
    EXPECT_FALSE(empty.selectionOrAll());
}

TEST_F(RichTextEditor, WritingBackTheSameContentKeepsTextCaretAndUndo) {
    view.setContent(RichText{{paragraph("hello")}});
    caret(5);
    QSignalSpy changes(&view, &ComposeTextView::contentChanged);
    type(QStringLiteral(" world"));
    // Each of the six typed characters, the space included, reports its own change.
    EXPECT_EQ(changes.count(), 6);
    select(2, 4);
    // An equal value must not rebuild the document. The lines further down show what a rebuild
    // costs: the caret goes to 0 and the undo history is gone.
    view.setContent(view.content());
    EXPECT_EQ(view.textCursor().selectionStart(), 2);
    EXPECT_EQ(view.textCursor().selectionEnd(), 4);
    EXPECT_TRUE(view.document()->isUndoAvailable());
    // A different value replaces the text without reporting a change back.
    view.setContent(RichText{{paragraph("other")}});
    EXPECT_EQ(text(), QStringLiteral("other"));
    EXPECT_EQ(view.textCursor().position(), 0);
    EXPECT_FALSE(view.document()->isUndoAvailable());
    // Still the six from typing: if setContent reported its own write, a caller that stores each
    // change and writes it back would be answering itself.
    EXPECT_EQ(changes.count(), 6);
}

} // namespace
} // namespace tolvex
