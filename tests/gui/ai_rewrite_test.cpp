// The compose window's AI rewrite, against the scripted model server: what is sent and replaced (the
// selection, the text before a reply's quote, the part within the cap), what is left alone (blank text,
// an empty answer, text edited meanwhile), undo, and the wide or compact form by the width.
#include "gui/ai/ai_rewrite_menu.h"
#include "gui/ai_fixture.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/logic/rewrite_span.h"
#include "gui/rich_text_editor_support.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace test;

TEST(RewriteSpanTest, OnlyTheTextBeforeAQuoteIsRewritten) {
    struct Case {
        std::string text;
        std::string rewritten;
    };
    // The length ends before the blank lines and the attribution above a quote: "Sounds good."
    // gives 12. A quote needs no attribution line, and a text that is only a quote gives 0. Text
    // written below a quote makes the whole message count, and without a quote even the final line
    // break stays in.
    const std::vector<Case> cases = {
        {"Thanks, see you then.\n", "Thanks, see you then.\n"},
        {"Sounds good.\n\nOn Monday, Ann <ann@example.org> wrote:\n> Lunch at noon?\n> Ann", "Sounds good."},
        {"Yes\n\n> Are you in?", "Yes"},
        {"> only the quote\n>\n> more", ""},
        {"> a question?\nMy answer below it.", "> a question?\nMy answer below it."},
        {"Line one\nLine two", "Line one\nLine two"},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.text.substr(0, RewriteSpan::length(testCase.text)), testCase.rewritten)
            << testCase.text;
    }
}

// One controller ties the format bar, the rewrite menu and the text view together. A test scripts
// the server's answer, sets the text, starts a rewrite and waits for the menu to stop working.
// `window` is declared after `ai` and `server`, so its child widgets are deleted while both still
// exist.
class AIRewriteTest : public ::testing::Test {
protected:
    AIRewriteTest() {
        ai.setAccounts(1);
        ai.useServer(server);
        auto* const column = new QVBoxLayout(&window);
        controller = std::make_shared<RichTextController>();
        bar = new FormatBar(controller, &window);
        menu = new AIRewriteMenu(ai.model, controller);
        bar->setRewriteMenu(menu);
        view = new ComposeTextView(&window);
        // The bar and menu are built on a controller that has no text view yet; it gets one here,
        // before anything is shown.
        controller->setTextView(view);
        column->addWidget(bar);
        column->addWidget(view);
        // Wide enough for the row of chips, which the test of the two forms relies on as its
        // starting point.
        window.resize(900, 300);
        window.show();
        settle();
    }

    // Selects from `from` up to but not including `to`. textCursor() returns a copy, so the
    // selection takes effect only when the cursor is set back on the view.
    void load(const RichText& rich, int from, int to) {
        view->setContent(rich);
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    // working() is already true when rewrite() returns, so the wait can't end before a started
    // request does. If nothing was started it ends at once. The ASSERT leaves only this helper,
    // not the calling test.
    void rewriteAndWait(RewriteStyle style = RewriteStyle::shorter) {
        menu->rewrite(style);
        ASSERT_TRUE(waitFor([&] { return !menu->working(); }));
    }
    QString text() const { return view->document()->toPlainText(); }

    AIModel ai;
    ModelServer server{{}};
    QWidget window;
    std::shared_ptr<RichTextController> controller;
    FormatBar* bar = nullptr;
    AIRewriteMenu* menu = nullptr;
    ComposeTextView* view = nullptr;
};

// "Hi Ann, " is 8 characters and "friday is fine" 14, so 8 to 22 selects just the bold run. The
// spaces and line break around the answer are trimmed before it goes in.
TEST_F(AIRewriteTest, ABoldSelectionComesBackPlainAndOneUndoRestoresIt) {
    server.reset({AIModel::reply("  Friday works.\n")});
    load(
        RichText::normalized({block(RichText::Kind::paragraph, {plain("Hi Ann, "), bold("friday is fine")})}),
        8, 22);
    rewriteAndWait();
    EXPECT_EQ(text(), QStringLiteral("Hi Ann, Friday works."));
    // Compares the formatting too: the new words are plain and merge with the text before them
    // into one run.
    EXPECT_EQ(view->content(), RichText::normalized({paragraph("Hi Ann, Friday works.")}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(lastUserText(server.requests()[0]), "friday is fine");
    EXPECT_FALSE(ai.model->lastError.get());
    EXPECT_TRUE(menu->isEnabled());

    // The replacement is a single undo step, so one undo brings back both the words and the bold.
    view->undo();
    EXPECT_EQ(view->content(), RichText::normalized({block(RichText::Kind::paragraph,
                                                           {plain("Hi Ann, "), bold("friday is fine")})}));
}

TEST_F(AIRewriteTest, AWholeReplyKeepsItsQuote) {
    server.reset({AIModel::reply("Sure, noon works.")});
    view->setContent(
        RichText::fromPlainText("sounds good to me\n\nOn Monday Ann wrote:\n> Lunch at noon?\n> Ann"));
    // Nothing is selected, so the rewrite takes the text before the quote. The blank line, the
    // attribution and the quoted lines are neither sent nor touched.
    rewriteAndWait();
    EXPECT_EQ(text(), QStringLiteral("Sure, noon works.\n\nOn Monday Ann wrote:\n> Lunch at noon?\n> Ann"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(lastUserText(server.requests()[0]), "sounds good to me");
}

TEST_F(AIRewriteTest, OnlyTheTextWithinTheCapIsReplaced) {
    server.reset({AIModel::reply("Short.")});
    // The text is 4 characters over the cap of 30000. "TAIL" is not sent, so it must survive
    // behind the answer instead of being replaced unseen.
    view->setContent(RichText::fromPlainText(std::string(30000, 'x') + "TAIL"));
    rewriteAndWait();
    EXPECT_EQ(text(), QStringLiteral("Short.TAIL"));
    ASSERT_EQ(server.requests().size(), 1u);
    // size() counts bytes. Each 'x' is one byte, so bytes and characters agree here.
    EXPECT_EQ(lastUserText(server.requests()[0]).size(), 30000u);
}

TEST_F(AIRewriteTest, BlankTextAnEmptyAnswerOrAFailureChangeNothing) {
    view->setContent(RichText::fromPlainText("Hello\n   \nthere"));
    QTextCursor cursor = view->textCursor();
    // Positions 5 to 10 cover the line break, three spaces and the next line break, so the
    // selection is blank although the text around it is not.
    cursor.setPosition(5);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    menu->rewrite(RewriteStyle::friendlier);
    // Checked straight after the call, without the waiting helper, which would also return if a
    // request had run and finished.
    EXPECT_FALSE(menu->working());
    settle();
    EXPECT_TRUE(server.requests().empty());

    // This answer is blank once trimmed. Putting it in would delete the user's text, so it is
    // reported as an error.
    server.reset({AIModel::reply(" \n ")});
    view->setContent(RichText::fromPlainText("Hello there"));
    rewriteAndWait();
    EXPECT_EQ(text(), QStringLiteral("Hello there"));
    EXPECT_EQ(ai.model->lastError.get(), "Unexpected answer from the model: the rewritten text is empty");

    // The 401 is reported in the app's own words, not the server's "bad key", and replaces the
    // error left by the step before.
    server.reset({ModelServer::Answer{401, R"({"error":{"message":"bad key"}})", {}}});
    rewriteAndWait();
    EXPECT_EQ(text(), QStringLiteral("Hello there"));
    EXPECT_EQ(ai.model->lastError.get(), "The provider rejected the API key. Check it in Settings.");
    EXPECT_TRUE(menu->isEnabled());
}

TEST_F(AIRewriteTest, TextEditedDuringTheRewriteWins) {
    ModelServer::Answer slow = AIModel::reply("Rewritten.");
    slow.chunks = 2;
    slow.seconds = 0.5;
    server.reset({slow});
    view->setContent(RichText::fromPlainText("first draft"));
    menu->rewrite(RewriteStyle::moreFormal);
    // The edit below only matters while a request is running, so the test stops here if none is.
    // The menu is disabled meanwhile, which keeps a second rewrite from starting.
    ASSERT_TRUE(menu->working());
    EXPECT_FALSE(menu->isEnabled());
    // A cursor of its own edits the document directly. The insert at the start shifts the text
    // that was sent, so the late answer no longer fits and is dropped.
    QTextCursor cursor(view->document());
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("My "));
    ASSERT_TRUE(waitFor([&] { return !menu->working(); }));
    EXPECT_EQ(text(), QStringLiteral("My first draft"));
}

TEST_F(AIRewriteTest, TheFormFollowsTheWidthAndAIOff) {
    EXPECT_TRUE(menu->showsWide());
    std::vector<std::string> chips;
    for (const QAbstractButton* const chip : menu->chips()) {
        chips.push_back(chip->text().toStdString());
    }
    const std::vector<std::string> order = {"Shorter", "Friendlier", "More Formal",
                                            "Fix Spelling and Grammar"};
    EXPECT_EQ(chips, order);

    window.resize(420, 300);
    settle();
    EXPECT_FALSE(menu->showsWide());
    std::vector<std::string> items;
    for (const QAction* const action : menu->menu()->actions()) {
        items.push_back(action->text().toStdString());
    }
    // The compact menu offers the same styles in the same order as the chips.
    EXPECT_EQ(items, order);
    EXPECT_TRUE(menu->compactButton()->isVisibleTo(&window));

    // Wide again, so the missing chips can only come from AI being off, which an empty
    // configuration means.
    window.resize(900, 300);
    ai.model->aiConfig = AIConfig{};
    settle();
    EXPECT_FALSE(menu->showsWide());
    EXPECT_FALSE(menu->isEnabled());
}

} // namespace
} // namespace tolvex
