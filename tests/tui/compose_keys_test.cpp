// The compose screen's keys, its questions and its drawing, on a message as the model prefills it.
#include "screen_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using Field = ComposeState::Field;
using Mode = TerminalUI::Mode;

// Drives the terminal UI in process, without tmux: a message is opened prefilled, keys go in
// through handleKey, and the tests read the compose state, the mode and the notice. Drawing is
// checked through render, which returns a canvas of cells and also places the cursor, so a test
// renders before it reads the cursor. At 100 columns the compose pane starts at column 41 and
// header values at column 50. Only the last test runs the event loop, to let the model's answer
// arrive.
Key ch(const char* text) {
    return Key::character(text);
}
Key special(Key::Kind kind) {
    return Key{kind, {}};
}

class ComposeKeys : public ::testing::Test, public ScreenFixture {
protected:
    // The counter is attached after the inbox is seeded, so it counts only the redraws a test
    // causes itself.
    void SetUp() override {
        seedInbox();
        ui->redraw = [this] { ++redraws; };
    }

    // Has no recipient, so writing starts in To. The body begins with two line breaks, which
    // leaves room to type above the signature.
    void openNew() {
        ui->openPrefilled(std::nullopt,
                          OutgoingMessage::make(MailAddress::make("Alice", alice), {}, {}, {}, "",
                                                "\n\n-- \nAlice", {}, std::nullopt, {}),
                          alice);
    }

    // Already has a recipient, so writing starts in the body, on the blank line above the quote.
    void openReply() {
        ui->openPrefilled(ComposeFactory::Kind::reply,
                          OutgoingMessage::make(MailAddress::make("Alice", alice),
                                                {MailAddress::make("Ann Lee", "ann@example.org")}, {}, {},
                                                "Re: Lunch on Friday?",
                                                "\n\nOn Mar 15, Ann Lee wrote:\n> Shall we?", {},
                                                "<m2@example.org>", {"<m2@example.org>"}),
                          alice);
    }

    // Makes one key of each byte, so it takes ASCII only. A character of several bytes has to go
    // through press with ch, or it would be split.
    void type(const std::string& text) {
        for (const char c : text) {
            ASSERT_TRUE(ui->handleKey(Key::character(std::string(1, c))));
        }
    }
    // Each key must be reported as handled, even one that changes nothing, such as a wrong answer
    // to a question.
    void press(const std::vector<Key>& keys) {
        for (const Key& key : keys) {
            ASSERT_TRUE(ui->handleKey(key));
        }
    }

    int redraws = 0;
};

TEST_F(ComposeKeys, OpeningPutsTheCursorWhereWritingStarts) {
    openReply();
    ASSERT_TRUE(ui->composing);
    EXPECT_EQ(ui->composing->title, "Reply");
    EXPECT_EQ(ui->composing->from, alice);
    EXPECT_EQ(ui->composing->field, Field::body);
    EXPECT_EQ(ui->composing->headerText(Field::to), "Ann Lee <ann@example.org>");
    EXPECT_EQ(ui->focus, TerminalUI::Focus::reader);
    EXPECT_EQ(redraws, 1);
    // 100 columns: the compose pane replaces the reader at column 41; the body's first row is row 9.
    const std::string frame = ui->render(100, 30).plainText();
    EXPECT_NE(frame.find("Reply  from alice@example.com"), std::string::npos) << frame;
    EXPECT_NE(frame.find("Subject  Re: Lunch on Friday?"), std::string::npos);
    EXPECT_NE(frame.find("Ctrl-S send · Esc close · Tab next field · plain text"), std::string::npos);
    EXPECT_EQ(ui->cursor, std::make_pair(41, 9));
    // Quoted rows are dim.
    const Canvas canvas = ui->render(100, 30);
    // The body's lines are two blank ones, the "wrote:" line and the quote. With the first on row
    // 9, the quote falls on row 12.
    EXPECT_EQ(canvas.cell(41, 12).character, ">");
    EXPECT_TRUE(canvas.cell(41, 12).style.dim);

    openNew();
    EXPECT_EQ(ui->composing->title, "New message");
    EXPECT_EQ(ui->composing->field, Field::to);
    ui->render(100, 30);
    // "Subject" and two blanks take 9 columns, so the values of all headers start at 41 + 9 = 50.
    EXPECT_EQ(ui->cursor, std::make_pair(50, 4));

    // Tabs of a quoted table become the blanks that show them.
    ui->openPrefilled(ComposeFactory::Kind::forward,
                      OutgoingMessage::make(MailAddress::make("Alice", alice), {}, {}, {}, "Fwd: Prices",
                                            "> Item\tPrice\n> 中文\t3", {}, std::nullopt, {}),
                      alice);
    // Tab stops are 8 columns apart and count display columns, not characters. "> Item" is 6 wide,
    // and so is "> 中文" with its two double-width characters, so both tabs become two blanks and
    // the columns line up.
    EXPECT_EQ(ui->composing->body.text(), "> Item  Price\n> 中文  3");
    EXPECT_EQ(ui->composing->outgoingMessage().text, "> Item  Price\n> 中文  3");
}

TEST_F(ComposeKeys, KeysMoveBetweenFieldsAndEditThem) {
    openNew();
    struct Step {
        Key key;
        Field field;
    };
    // Covers both wraps: up from To reaches the body, and Tab from the body returns to To. Enter
    // in a header only moves on, so it cannot send a message by accident.
    const std::vector<Step> steps = {
        {special(Key::Kind::tab), Field::cc},        {special(Key::Kind::tab), Field::bcc},
        {special(Key::Kind::backTab), Field::cc},    {special(Key::Kind::up), Field::to},
        {special(Key::Kind::up), Field::body},       {special(Key::Kind::tab), Field::to},
        {special(Key::Kind::down), Field::cc},       {special(Key::Kind::enter), Field::bcc},
        {special(Key::Kind::enter), Field::subject}, {special(Key::Kind::enter), Field::body},
    };
    for (const Step& step : steps) {
        press({step.key});
        EXPECT_EQ(ui->composing->field, step.field);
    }
    // In the body Enter breaks the line and "q" is typed; the client does not quit while writing.
    type("Hi");
    press({special(Key::Kind::enter), ch("q")});
    EXPECT_EQ(ui->composing->body.text(), "Hi\nq\n\n-- \nAlice");
    // Ctrl-C is swallowed, Backspace removes the "q", and Ctrl-U then finds an empty line. It
    // leaves that line in place and does not join it to "Hi".
    press({Key::ctrl('c'), special(Key::Kind::backspace), Key::ctrl('u')});
    EXPECT_EQ(ui->composing->body.text(), "Hi\n\n\n-- \nAlice");

    // A header gets an editor when it is first typed into.
    ui->composing->headers.erase(Field::cc);
    // Two tabs from the body wrap through To to Cc, whose editor has just been removed.
    press({special(Key::Kind::tab), special(Key::Kind::tab)});
    type("bo");
    // Left puts the cursor between "b" and "o", so "x" gives "bxo"; Ctrl-E jumps to the end before
    // "!" is typed.
    press({special(Key::Kind::left), ch("x"), Key::ctrl('e'), ch("!")});
    EXPECT_EQ(ui->composing->headerText(Field::cc), "bxo!");
}

TEST_F(ComposeKeys, APasteGoesIntoTheFocusedFieldAsText) {
    openNew();
    ASSERT_EQ(ui->composing->field, Field::to);
    press({Key::paste("bob@example.net,\tann@example.org\n")});
    // A header is a single line, so a pasted tab or line break becomes one blank. Tab stops do not
    // apply here: after the 16 characters up to the comma, a stop would have given 8 blanks.
    // Neither character acts as a key, so the focus stays in To.
    EXPECT_EQ(ui->composing->headerText(Field::to), "bob@example.net, ann@example.org ");
    EXPECT_EQ(ui->composing->field, Field::to);
    EXPECT_TRUE(ui->composing->headerText(Field::cc).empty());

    press(
        {special(Key::Kind::tab), special(Key::Kind::tab), special(Key::Kind::tab), special(Key::Kind::tab)});
    ASSERT_EQ(ui->composing->field, Field::body);
    type("ab");
    press({Key::paste("\tname\tvalue\nalpha\t1")});
    // Stops are counted from the start of the line, not of the paste. After "ab" the first tab
    // adds 6 blanks to reach column 8, "name" ends at 12 and gets 4, and "alpha" gets 3. The "1"
    // then sits in column 8 and leaves the cursor at 9.
    EXPECT_EQ(ui->composing->body.text(), "ab      name    value\nalpha   1\n\n-- \nAlice");
    EXPECT_EQ(ui->composing->body.row, 1);
    EXPECT_EQ(ui->composing->body.col, 9);
}

TEST_F(ComposeKeys, ALongAddressScrollsSidewaysToKeepTheCursorInView) {
    openNew();
    const std::string address = "a.very.long.mailbox.name.for.testing@a-long-domain-name.example.org";
    type(address);
    // 100 columns: the pane is 58 wide, the value has 49 columns from column 50.
    const Canvas canvas = ui->render(100, 30);
    ASSERT_TRUE(ui->cursor);
    // The cursor needs a cell of its own after the text, so 48 of the 49 columns show characters.
    // Of the 67 in this address, the first 19 are scrolled out.
    EXPECT_EQ(*ui->cursor, std::make_pair(98, 4));
    std::string shown;
    for (int x = 50; x < 98; ++x) {
        shown += canvas.cell(x, 4).character;
    }
    EXPECT_EQ(shown, address.substr(address.size() - 48));
    // Home brings the start back.
    press({special(Key::Kind::home)});
    const Canvas start = ui->render(100, 30);
    EXPECT_EQ(*ui->cursor, std::make_pair(50, 4));
    EXPECT_EQ(start.cell(50, 4).character, "a");

    // Wide characters scroll by their columns: the cursor stays right after the last one.
    press({special(Key::Kind::end), Key::ctrl('u')});
    // 30 characters take 60 columns. The 48 left of the cursor hold the last 24 of them, starting
    // at column 50 and ending with the one in columns 96 and 97.
    for (int i = 0; i < 30; ++i) {
        press({ch("中")});
    }
    const Canvas wide = ui->render(100, 30);
    EXPECT_EQ(*ui->cursor, std::make_pair(98, 4));
    EXPECT_EQ(wide.cell(50, 4).character, "中");
    EXPECT_EQ(wide.cell(96, 4).character, "中");
}

TEST_F(ComposeKeys, SendingAsksWithTheRecipientsOrAsksForOne) {
    openNew();
    press({Key::ctrl('s')});
    EXPECT_EQ(ui->notice, "Add a recipient first (To)");
    // With nobody to send to, no question is asked; the focus goes to the field that needs
    // filling.
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_EQ(ui->composing->field, Field::to);

    // Only a Bcc recipient, one word that is not an address in To.
    type("nobody");
    press({special(Key::Kind::tab), special(Key::Kind::tab)});
    type("Bob <bob@example.net>");
    press({Key::ctrl('x')});
    // A Bcc recipient alone is enough to send. "nobody" yields no address, so the question leaves
    // it out, and an empty subject is shown as "(no subject)".
    EXPECT_EQ(ui->mode,
              Mode::confirm("Send \"(no subject)\" to Bob <bob@example.net>?  y send · e keep writing · "
                            "d save as draft · n discard"));
    EXPECT_NE(ui->render(100, 30).plainText().find("Send \"(no subject)\" to Bob"), std::string::npos);
    // "e" goes back to writing with everything as it was; "n" at the send question discards.
    const ComposeState before = *ui->composing;
    // "x" is no answer: it is swallowed and the question stays open for "e". Neither key may end
    // up in the message.
    press({ch("x"), ch("e")});
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_EQ(*ui->composing, before);
    press({Key::ctrl('s'), ch("n")});
    EXPECT_FALSE(ui->composing);
    EXPECT_EQ(ui->notice, "Discarded");
}

TEST_F(ComposeKeys, TheCloseQuestionKeepsWritingOrDiscards) {
    openReply();
    type("Sounds good");
    const ComposeState before = *ui->composing;
    press({special(Key::Kind::escape)});
    EXPECT_EQ(ui->mode, Mode::confirm("Close this message?  d save as draft · n discard · e keep writing"));
    // Both questions use the confirm mode; this flag marks the one about closing.
    EXPECT_TRUE(ui->composing->closing);
    // "y" is not an answer to this question.
    press({ch("y")});
    EXPECT_TRUE(ui->composing);
    EXPECT_EQ(ui->mode.kind, Mode::Kind::confirm);
    press({ch("e")});
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_EQ(*ui->composing, before);

    // The first Escape opens the question and the second answers it like "e", so pressing Escape
    // repeatedly never discards the text.
    press({special(Key::Kind::escape), special(Key::Kind::escape)});
    EXPECT_EQ(*ui->composing, before);
    press({special(Key::Kind::escape), ch("n")});
    EXPECT_FALSE(ui->composing);
    EXPECT_EQ(ui->notice, "Discarded");
    // Nothing is being written: the main keys apply again.
    EXPECT_FALSE(ui->handleKey(ch("q")));
}

TEST_F(ComposeKeys, ASendOrSaveThatCannotHappenGivesTheMessageBack) {
    // An account without a connection: the model neither sends nor saves.
    ui->openPrefilled(std::nullopt,
                      OutgoingMessage::make(MailAddress::make(std::nullopt, "carol@example.com"),
                                            {MailAddress::make(std::nullopt, "bob@example.net")}, {}, {},
                                            "Plans", "Text", {}, std::nullopt, {}),
                      "carol@example.com");
    type(" typed");
    const ComposeState written = *ui->composing;
    // The second round starts from the message that the first one gave back, so it also shows that
    // a returned message can be used again.
    for (const char* answer : {"y", "d"}) {
        press({Key::ctrl('s'), ch(answer)});
        // The answer closes the message at once. The refusal comes back through the event loop,
        // and only after that has run is the message open again, without its question.
        EXPECT_FALSE(ui->composing);
        loop.runUntilIdle();
        ASSERT_TRUE(ui->composing) << answer;
        EXPECT_EQ(*ui->composing, written);
        EXPECT_EQ(ui->mode, Mode::normal());
        EXPECT_EQ(model->lastError.get(), "The account is not connected; the message is still open.");
        EXPECT_NE(ui->render(100, 30).plainText().find("The account is not connected"), std::string::npos);
    }
}

} // namespace
} // namespace tolvex::test
