// The format bar: its link prompt's states and that each shortcut does what its button does.
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/compose/editor/link_prompt.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/qt_application.h"
#include "gui/rich_text_editor_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace test;
using Kind = RichText::Kind;

// Puts a FormatBar and a ComposeTextView on one RichTextController in a shown window, so that a
// click on the bar and a key pressed in the editor act on the same text. A test loads text with a
// selection, acts through a button, the link prompt or a key, and compares the view's content with
// what is expected. The selection has to be set before the prompt is opened or a command is given,
// because the commands work on it.
class FormatBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* const column = new QVBoxLayout(&window);
        controller = std::make_shared<RichTextController>();
        bar = new FormatBar(controller, &window);
        view = new ComposeTextView(&window);
        controller->setTextView(view);
        column->addWidget(bar);
        column->addWidget(view);
        window.resize(560, 300);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window. If the window does not become active, the ASSERT
        // ends SetUp and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
    }

    // The first setPosition moves cursor and anchor together, the second leaves the anchor behind,
    // so from..to becomes the selection. Equal values give a bare caret. A paragraph break counts
    // as one position.
    void load(const RichText& rich, int from, int to) {
        view->setContent(rich);
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    LinkPrompt& prompt() { return *bar->linkPrompt(); }
    void openPrompt() { bar->button(ShortcutCommand::addLink)->click(); }

    // The bar and the view are children of the window, which deletes them; the pointers below do
    // not own them.
    QWidget window;
    std::shared_ptr<RichTextController> controller;
    FormatBar* bar = nullptr;
    ComposeTextView* view = nullptr;
};

TEST_F(FormatBarTest, ARefusedAddShowsTheErrorAndKeepsThePromptOpen) {
    // The caret stands after "go " with nothing selected, so an added link has to bring its own
    // text.
    load(RichText{{paragraph("go ")}}, 3, 3);
    openPrompt();
    ASSERT_TRUE(prompt().isVisible());
    EXPECT_EQ(prompt().field()->placeholderText(), QStringLiteral("https://\u2026 or name@example.com"));
    prompt().addButton()->click();
    EXPECT_TRUE(prompt().isVisible());
    EXPECT_TRUE(prompt().errorShown());
    // The label is looked up by type alone; the comparison of its text below confirms that it is
    // the error line.
    const QLabel* const error = prompt().findChild<QLabel*>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Only web (https) and email links can be added."));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("go "));

    // A corrected address and Return in the field add the link and close the prompt.
    QTest::keyClicks(prompt().field(), QStringLiteral("example.org"));
    QTest::keyClick(prompt().field(), Qt::Key_Return);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_EQ(
        view->content(),
        RichText{{block(Kind::paragraph, {plain("go "), linked("example.org", "https://example.org")})}});

    // Reopening starts empty, without the error line.
    openPrompt();
    EXPECT_TRUE(prompt().field()->text().isEmpty());
    EXPECT_FALSE(prompt().errorShown());
    EXPECT_FALSE(error->isVisible());
    // Dismissing keeps the field and the error until the next opening.
    QTest::keyClicks(prompt().field(), QStringLiteral("ftp://x"));
    // An ftp address is refused like the empty one, which leaves both a text and an error behind
    // for the checks after hide().
    prompt().add();
    prompt().hide();
    EXPECT_EQ(prompt().field()->text(), QStringLiteral("ftp://x"));
    EXPECT_TRUE(prompt().errorShown());
}

TEST_F(FormatBarTest, RemoveLinkClosesThePromptAndActsOnlyOnASelection) {
    const RichText linkedText{{block(Kind::paragraph, {linked("site", "https://example.org")})}};
    // A caret inside "site", between positions 0 and 4, is not a selection, so the link stays
    // although the prompt closes.
    load(linkedText, 2, 2);
    openPrompt();
    prompt().removeButton()->click();
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_EQ(view->content(), linkedText);

    // Positions 0 to 4 cover the whole word: the link goes and the text remains.
    load(linkedText, 0, 4);
    openPrompt();
    prompt().removeButton()->click();
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_EQ(view->content(), RichText{{paragraph("site")}});
}

// Applies each command twice to the same starting text, once by button and once by key, and
// compares the two results. The expected formatting itself is not spelled out here.
TEST_F(FormatBarTest, EachShortcutDoesItsButtonsAction) {
    struct Case {
        ShortcutCommand command;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString help;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The list commands have two entries each because Shift changes the key that is reported: on a
    // US layout Shift+8 arrives as an asterisk and Shift+7 as an ampersand.
    const std::vector<Case> cases = {
        {ShortcutCommand::bold, Qt::Key_B, ctrl, QStringLiteral("Bold (Ctrl+B)")},
        {ShortcutCommand::italic, Qt::Key_I, ctrl, QStringLiteral("Italic (Ctrl+I)")},
        {ShortcutCommand::underline, Qt::Key_U, ctrl, QStringLiteral("Underline (Ctrl+U)")},
        {ShortcutCommand::strikethrough, Qt::Key_X, ctrlShift,
         QStringLiteral("Strikethrough (Ctrl+Shift+X)")},
        {ShortcutCommand::bulletedList, Qt::Key_8, ctrlShift, QStringLiteral("Bulleted list (Ctrl+Shift+8)")},
        {ShortcutCommand::bulletedList, Qt::Key_Asterisk, ctrlShift,
         QStringLiteral("Bulleted list (Ctrl+Shift+8)")},
        {ShortcutCommand::numberedList, Qt::Key_7, ctrlShift, QStringLiteral("Numbered list (Ctrl+Shift+7)")},
        {ShortcutCommand::numberedList, Qt::Key_Ampersand, ctrlShift,
         QStringLiteral("Numbered list (Ctrl+Shift+7)")},
    };
    const RichText start{{paragraph("one"), paragraph("two")}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.help.toStdString());
        QAbstractButton* const button = bar->button(entry.command);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), entry.help);
        // Positions 0 to 7 select everything: three letters, one paragraph break, three letters.
        load(start, 0, 7);
        button->click();
        const RichText clicked = view->content();
        // Without this, a button and a shortcut that both do nothing would count as equal.
        EXPECT_NE(clicked, start);
        load(start, 0, 7);
        QTest::keyClick(view, entry.key, entry.modifiers);
        EXPECT_EQ(view->content(), clicked);
    }
    EXPECT_EQ(bar->clearFormattingButton()->toolTip(), QStringLiteral("Clear formatting"));
    EXPECT_EQ(bar->button(ShortcutCommand::addLink)->toolTip(), QStringLiteral("Add link (Ctrl+K)"));

    // Ctrl+K opens the prompt, also while the editor has the focus.
    load(start, 0, 3);
    QTest::keyClick(view, Qt::Key_K, ctrl);
    EXPECT_TRUE(prompt().isVisible());
    QTest::keyClicks(prompt().field(), QStringLiteral("a@b.test"));
    QTest::keyClick(prompt().field(), Qt::Key_Return);
    EXPECT_EQ(view->content(),
              (RichText{{block(Kind::paragraph, {linked("one", "mailto:a@b.test")}), paragraph("two")}}));
    // Qt's text editors have their own Ctrl+K, which deletes to the end of the line, so the
    // shortcut must be taken before the editor acts on it.
    EXPECT_EQ(view->toPlainText(), QStringLiteral("one\ntwo")) << "Ctrl+K deleted no text";
}

TEST_F(FormatBarTest, TheRewriteSlotTakesAWidgetAtTheEnd) {
    EXPECT_EQ(bar->rewriteMenu(), nullptr);
    // Created without a parent; setRewriteMenu has to make the bar its parent, which then also
    // deletes it.
    auto* const menu = new QPushButton(QStringLiteral("Rewrite"));
    bar->setRewriteMenu(menu);
    EXPECT_EQ(menu->parentWidget(), bar);
    QApplication::processEvents();
    // Layouts are computed late, so the positions are brought up to date before they are compared.
    bar->layout()->activate();
    EXPECT_GT(menu->geometry().left(), bar->clearFormattingButton()->geometry().right());
}

} // namespace
} // namespace tolvex
