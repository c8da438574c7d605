// The reader's reply bar: when Send and Ctrl+Return may send, the placeholder's name, the Send from
// menu, the Suggest button while AI is on, and handing the text over to a compose window.
#include "gui/compose_window_fixture.h"
#include "gui/reader/reply_bar.h"
#include "gui/theme/tool_button.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

constexpr const char* me = "me@example.com";
// The raw message the tests answer. Later checks depend on its words: the subject becomes "Re:
// Lunch" in the sent reply, and the body line comes back as "> Shall we meet at noon?" in the
// draft.
const std::string lunch = "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Lunch\r\n"
                          "Message-ID: <lunch@example.org>\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nShall we meet at noon?\r\n";

TEST(ReplyBarText, ThePlaceholderTakesTheSendersFirstName) {
    // Display name, address and the expected first name. An empty name falls back to the whole
    // address, and spaces before the first word are skipped, so "  Dev  Team" gives "Dev".
    const struct {
        const char* name;
        const char* address;
        const char* first;
    } cases[] = {
        {"Chlo\u00e9 Martin", "chloe@example.com", "Chlo\u00e9"},
        {"", "billing@shop.example", "billing@shop.example"},
        {"  Dev  Team", "team@example.org", "Dev"},
        {"Kenji", "kenji@example.jp", "Kenji"},
    };
    for (const auto& each : cases) {
        StoredMessage message;
        message.fromName = each.name;
        message.fromAddress = each.address;
        EXPECT_EQ(ReplyBar::senderFirstName(message), each.first) << each.name;
    }
    // The number of lines shown is held between 2 and 4: one line of text still gets 2, three get
    // 3, and nine get 4.
    EXPECT_EQ(ReplyBar::visibleLines(1), 2);
    EXPECT_EQ(ReplyBar::visibleLines(3), 3);
    EXPECT_EQ(ReplyBar::visibleLines(9), 4);
}

class ReplyBarTest : public ComposeWindowFixture {
protected:
    // The message from Ann in the account's inbox, selected.
    StoredMessage selectLunch(const std::string& account) {
        const StoredMessage message = storeMessage(account, 1, lunch);
        show(FolderRef::folder(account, "INBOX"));
        // The id is optional and is read without a check, so storeMessage() has to hand back a
        // record that carries one.
        model->selection = {*message.id};
        settle();
        return message;
    }
    std::unique_ptr<ReplyBar> bar(const StoredMessage& message) {
        // The callback stands in for the code that opens windows and writes to this fixture's
        // list. It holds a bare this, so a bar must not outlive the fixture; the tests keep theirs
        // in a local, which goes first.
        auto made = std::make_unique<ReplyBar>(
            model,
            [this](const QString& identifier, std::optional<std::int64_t> value) {
                opened.emplace_back(identifier.toStdString(), value);
            },
            message);
        made->resize(520, 160);
        // A Qt widget reports isVisible() as false until its window is shown, so the checks on the
        // Suggest button and the suggestion row need this.
        made->show();
        settle();
        return made;
    }
    static void ctrlReturn(ReplyBar& bar) {
        // The key goes to the editor, where the user types, and not to the bar, so the shortcut
        // has to work while the text has the focus.
        QTest::keyClick(bar.editor(), Qt::Key_Return, Qt::ControlModifier);
    }

    // What the bar asked to open, in order: the window identifier and an optional value, which for
    // "compose" is the id of the saved draft.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> opened;
};

TEST_F(ReplyBarTest, BlankTextKeepsSendOffAndCtrlReturnInert) {
    connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    // The header of the raw message says Ann, yet the bar says Someone: the name is taken from the
    // stored record passed to the bar, not from the message source.
    EXPECT_EQ(reply->editor()->placeholderText().toStdString(), "Reply to Someone");
    reply->editor()->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(reply->sendButton()->isEnabled());
    ctrlReturn(*reply);
    settle();
    // The text must be unchanged to the character, which also shows that Ctrl+Return put no new
    // line into it.
    EXPECT_EQ(reply->editor()->toPlainText().toStdString(), "  \n ");
    EXPECT_TRUE(store->fetchOutgoing(me).empty());
}

TEST_F(ReplyBarTest, CtrlReturnSendsOnceAndClearsOnlyWhenQueued) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    reply->editor()->setPlainText(QStringLiteral("Thanks"));
    ASSERT_TRUE(reply->sendButton()->isEnabled());
    ctrlReturn(*reply);
    // A second press while the first send runs does nothing.
    EXPECT_FALSE(reply->sendButton()->isEnabled());
    ctrlReturn(*reply);
    reply->sendButton()->click();
    // Only now may the first send finish. Settling earlier, between the presses, would let it end
    // and clear the text, and the second press would no longer test a send in progress.
    settle();
    EXPECT_TRUE(reply->editor()->toPlainText().isEmpty());
    const std::vector<OutgoingRecord> queued = store->fetchOutgoing(me);
    // Must stop the test on failure, because front() on an empty vector is undefined. One record
    // after two presses and a click shows that the repeats were ignored.
    ASSERT_EQ(queued.size(), 1u);
    const OutgoingMessage sent = OutgoingMessage::fromJsonPayload(queued.front().payload);
    // rfind() with position 0 is a prefix test: it gives 0 only if the text starts with "Thanks",
    // and leaves open what follows.
    EXPECT_EQ(sent.text.rfind("Thanks", 0), 0u);
    EXPECT_EQ(sent.subject, "Re: Lunch");
    // Return alone makes a new line.
    QTest::keyClick(reply->editor(), Qt::Key_A);
    // The send above emptied the editor, so the expected "a\n" holds just these two keys.
    QTest::keyClick(reply->editor(), Qt::Key_Return);
    EXPECT_EQ(reply->editor()->toPlainText().toStdString(), "a\n");

    // Configured with an outgoing server but not connected: the model refuses and the text stays.
    configure(ComposeFixture::account("offline@example.org"));
    const auto offline = bar(selectLunch("offline@example.org"));
    offline->editor()->setPlainText(QStringLiteral("Thanks"));
    ASSERT_TRUE(offline->sendButton()->isEnabled());
    ctrlReturn(*offline);
    settle();
    EXPECT_EQ(offline->editor()->toPlainText().toStdString(), "Thanks");
    EXPECT_TRUE(offline->sendButton()->isEnabled());
    EXPECT_TRUE(store->fetchOutgoing("offline@example.org").empty());
}

TEST_F(ReplyBarTest, SendFromOffersEveryAccountAndOnlyThoseThatCanSend) {
    connect(ComposeFixture::account(me));
    // The false is what makes this account unable to send. The offline account in the test above
    // is also configured without being connected, but its Send button is enabled.
    configure(ComposeFixture::account("inbox@example.org", false));
    const auto reply = bar(selectLunch(me));
    EXPECT_EQ(reply->fromButton()->text().toStdString(), me);
    const QList<QAction*> items = reply->fromMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), me);
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text().toStdString(), "inbox@example.org");
    EXPECT_FALSE(items[1]->isEnabled());

    // Chooses the account directly, past its disabled menu item. The bar takes it and shows its
    // address, so Send has to stay off because of the account even though the text is not blank.
    reply->chooseAccount("inbox@example.org");
    reply->editor()->setPlainText(QStringLiteral("Thanks"));
    EXPECT_EQ(reply->fromButton()->text().toStdString(), "inbox@example.org");
    EXPECT_FALSE(reply->sendButton()->isEnabled());
}

TEST_F(ReplyBarTest, SuggestShowsOnlyWhileAIIsOnAndAChosenSuggestionReplacesTheText) {
    connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    EXPECT_FALSE(reply->suggestButton()->isVisible());
    AIConfig on;
    on.kind = AIProviderKind::anthropic;
    // Set after the bar was built, so the button appears only if the bar follows changes to the
    // model and does not just read the setting once.
    model->aiConfig = on;
    settle();
    EXPECT_TRUE(reply->suggestButton()->isVisible());

    reply->editor()->setPlainText(QStringLiteral("typed"));
    reply->useSuggestion("Sounds good, see you at noon!");
    EXPECT_EQ(reply->editor()->toPlainText().toStdString(), "Sounds good, see you at noon!");
    EXPECT_TRUE(reply->suggestions().empty());
    EXPECT_FALSE(reply->suggestionRow()->isVisible());
}

TEST_F(ReplyBarTest, ASuggestionOfTwoLinesIsShownWholeOnItsOneLineChip) {
    // Each run of spaces and line breaks becomes one space, and those at the ends are dropped. The
    // second case does the same with "\r\n" and with a blank line in the middle.
    EXPECT_EQ(ReplyBar::chipLine("Thanks, Ann!\nSee you  at noon.\n"), "Thanks, Ann! See you at noon.");
    EXPECT_EQ(ReplyBar::chipLine(" \r\nYes.\r\n\r\nBest,\nMe"), "Yes. Best, Me");
    connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    reply->resize(640, reply->sizeHint().height());
    // The one-line form is for the chip alone: suggestions() keeps the string as offered, which is
    // why taking the first one below brings its line break back.
    reply->offerSuggestions({"Thanks, Ann!\nSee you at noon.", "Can't make it."});
    settle();
    const std::vector<QWidget*> chips = reply->suggestionChips();
    ASSERT_EQ(chips.size(), 2u);
    auto* const label = chips[0]->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Thanks, Ann! See you at noon.");
    // The whole label fits in its chip.
    EXPECT_LE(label->sizeHint().height(), label->height());
    // The check before this one finds a label that was squeezed; this one finds a label of the
    // right height that was pushed below the edge of its chip.
    EXPECT_GE(chips[0]->height(), label->geometry().bottom());
    // Taking it keeps both lines.
    reply->useSuggestion(reply->suggestions().front());
    EXPECT_EQ(reply->editor()->toPlainText().toStdString(), "Thanks, Ann!\nSee you at noon.");
}

TEST_F(ReplyBarTest, OpenInComposerPutsTheTextBeforeTheQuoteAndClearsTheBar) {
    connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    reply->editor()->setPlainText(QStringLiteral("Yes, noon works."));
    // The attach button and the formatting button further down both lead to the compose window;
    // the bar itself takes plain text only.
    QTest::mouseClick(reply->attachButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "compose");
    ASSERT_TRUE(opened[0].second);
    const OutgoingMessage draft = savedMessage(*opened[0].second);
    // The order matters: the typed text has to open the draft, with the quoted original somewhere
    // after it.
    EXPECT_EQ(draft.text.rfind("Yes, noon works.", 0), 0u) << draft.text;
    EXPECT_NE(draft.text.find("> Shall we meet at noon?"), std::string::npos) << draft.text;
    EXPECT_TRUE(reply->editor()->toPlainText().isEmpty());

    // An empty bar opens the plain reply draft.
    QTest::mouseClick(reply->formattingButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(opened.size(), 2u);
    // The draft starts with a line break, so its first line is empty and nothing of the reply
    // handed over before has leaked into it.
    EXPECT_EQ(savedMessage(*opened[1].second).text.rfind("\n", 0), 0u);
}

TEST_F(ReplyBarTest, TextThatDidNotReachTheDraftStaysInTheBar) {
    connect(ComposeFixture::account(me));
    const auto reply = bar(selectLunch(me));
    // The new draft goes away before it can be read back, so the text cannot be written into it.
    const auto subscription = model->drafts.observe([this](ObservationRegistrar::Phase phase) {
        if (phase == ObservationRegistrar::Phase::didSet) {
            for (const DraftRecord& draft : store->fetchDrafts(me)) {
                store->deleteDraft(*draft.id);
            }
        }
    });
    reply->editor()->setPlainText(QStringLiteral("Keep me"));
    reply->openInComposer();
    settle();
    // The compose window is still asked for once, but the bar may clear its text only when the
    // draft holds it; otherwise the user's words would be lost.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(reply->editor()->toPlainText().toStdString(), "Keep me");
}

} // namespace
} // namespace tolvex::test
