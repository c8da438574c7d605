// The conversation's bubbles: when sender names show, the footer line, the content box each body gets,
// the HTML height clamp, the folded quoted text, and scrolling to the bottom only when the last message
// changes.
#include "app/accounts/account_config.h"
#include "gui/logic/bubble_rules.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/reader/conversation/bubble.h"
#include "gui/reader/conversation/conversation_view.h"
#include "gui/reader/conversation/plain_text_box.h"
#include "gui/shell_fixture.h"
#include "gui/theme_environment.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Each built message carries this address as its account ID, the model's one account has it as its
// email, and fromMe matches senders against it. A message from it therefore counts as the user's
// own.
constexpr const char* me = "me@example.org";

// Row ID and UID get the same number, so a test can tie a message to its body and attachments by
// one id. The date stays unset, which keeps a date out of the footer unless a test sets one.
StoredMessage message(std::int64_t id, std::string fromAddress, std::string mailbox = "INBOX",
                      std::string fromName = "") {
    StoredMessage made;
    made.id = id;
    made.accountID = me;
    made.mailbox = std::move(mailbox);
    made.uid = id;
    made.fromAddress = std::move(fromAddress);
    made.fromName = std::move(fromName);
    made.subject = "Plans";
    return made;
}

// A missing part and a blank one are different inputs: std::nullopt means there is no such part,
// while " \n " is a part with nothing to read. The id must be that of the message the body belongs
// to.
StoredBody body(std::int64_t id, std::optional<std::string> text,
                std::optional<std::string> html = std::nullopt) {
    StoredBody made;
    made.messageRowID = id;
    made.text = std::move(text);
    made.html = std::move(html);
    return made;
}

// The predicate given to showsSenderNames, which leaves the user's own messages out when it counts
// the other senders. The comparison is exact, case included.
bool fromMe(const StoredMessage& message) {
    return message.fromAddress == me;
}

TEST(BubbleRules, SenderNamesShowWithMoreThanOneOtherSender) {
    EXPECT_FALSE(BubbleRules::showsSenderNames({message(1, me), message(2, "ann@example.org")}, fromMe));
    EXPECT_FALSE(BubbleRules::showsSenderNames(
        {message(1, "Ann@Example.org"), message(2, me), message(3, "ann@example.org")}, fromMe));
    EXPECT_TRUE(BubbleRules::showsSenderNames(
        {message(1, "ann@example.org"), message(2, me), message(3, "ben@example.net")}, fromMe));
    EXPECT_EQ(BubbleRules::senderLine(message(1, "ann@example.org", "INBOX", "Ann")), "Ann");
    EXPECT_EQ(BubbleRules::senderLine(message(1, "ann@example.org")), "ann@example.org");
}

// The parts come in the order date, "You", mailbox, joined by " · ", and an absent part leaves no
// separator behind. The inbox is recognised whatever its case, as "inbox" and "InBox" show.
TEST(BubbleRules, TheFooterNamesDateYouAndAnyFolderButTheInbox) {
    const Timestamp now = currentTimestamp();
    StoredMessage sent = message(1, me, "Sent");
    EXPECT_EQ(BubbleRules::footer(sent, true, now), "You · Sent");
    EXPECT_EQ(BubbleRules::footer(message(2, "ann@example.org", "inbox"), false, now), "");
    EXPECT_EQ(BubbleRules::footer(message(3, "ann@example.org", "Archive"), false, now), "Archive");
    sent.date = now;
    const std::string today = BubbleRules::footer(sent, true, now);
    // The date's wording depends on when the test runs, so the checks are that something precedes
    // the fixed tail and that the tail is right. This must be an ASSERT: with a shorter text the
    // subtraction below would wrap around.
    ASSERT_GT(today.size(), std::string(" · You · Sent").size());
    EXPECT_EQ(today.substr(today.size() - std::string(" · You · Sent").size()), " · You · Sent");
    StoredMessage old = message(4, "ann@example.org", "InBox");
    old.date = now - std::chrono::hours(24 * 40);
    const std::string earlier = BubbleRules::footer(old, false, now);
    EXPECT_FALSE(earlier.empty());
    EXPECT_EQ(earlier.find(" · "), std::string::npos);
    // Cutting the tail's length off today's footer leaves the length of its date. A message 40
    // days old must get a longer date than that, which shows the two formats differ without
    // pinning either.
    EXPECT_GT(earlier.size(), today.size() - std::string(" · You · Sent").size());
}

// The choice falls in this order: no body yet means loading, text with something besides blanks
// wins even over HTML, blank text gives way to HTML, and with neither there is no text to show.
TEST(BubbleRules, ContentBoxAndHtmlHeight) {
    EXPECT_EQ(BubbleRules::content(std::nullopt), BubbleRules::Content::loading);
    EXPECT_EQ(BubbleRules::content(body(1, "Hello", "<p>Hello</p>")), BubbleRules::Content::plainText);
    EXPECT_EQ(BubbleRules::content(body(1, " \n\t ", "<p>Hello</p>")), BubbleRules::Content::html);
    EXPECT_EQ(BubbleRules::content(body(1, " \n ")), BubbleRules::Content::noText);
    EXPECT_EQ(BubbleRules::content(body(1, std::nullopt)), BubbleRules::Content::noText);
    // Pairs of reported and given height: 8 is added, then the sum is held between 80 and 1400. So
    // 10 gives 18 and is raised to 80, 72 lands on 80 exactly, 1392 on 1400, and 5000 is cut to
    // 1400.
    const std::pair<double, double> heights[] = {
        {10, 80}, {72, 80}, {1000, 1008}, {1392, 1400}, {5000, 1400}};
    for (const auto& [reported, given] : heights) {
        EXPECT_EQ(BubbleRules::htmlHeight(reported), given) << reported;
    }
}

// The tests fill the model, build a view on it and show it; later they assign model fields again
// and call settle() before reading the bubbles.
class ConversationViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override {
        test::qtApplication();
        AccountConfig account;
        account.email = me;
        model->accounts = std::vector<AccountConfig>{account};
    }
    // The size is explicit because the wrap width and the visible height decide where the boxes
    // lie and whether there is anything to scroll.
    void show(ConversationView& view, QSize size = {520, 600}) {
        view.resize(size);
        view.show();
        settle();
    }
    // Work done in one turn can queue more for the next, such as a layout after a render, so one
    // turn may not be enough. Five is a fixed bound: a longer chain would be read half finished.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
        }
    }
    // The results are in bubble order. isVisible() is also false while a parent is hidden, so the
    // view has to be shown first or each entry would be false.
    static std::vector<bool> sendersShown(const ConversationView& view) {
        std::vector<bool> shown;
        for (Bubble* const bubble : view.bubbles()) {
            shown.push_back(bubble->senderLabel()->isVisible());
        }
        return shown;
    }

    // The declaration order matters: the model is made from the fixture's environment and the
    // loop, so both must exist before it and go away after it.
    test::ShellFixture fixture;
    QtRunLoop loop;
    std::shared_ptr<AppModel> model = AppModel::make(fixture.environment(loop));
};

TEST_F(ConversationViewTest, NamesShowOnlyWithTwoOtherSenders) {
    model->conversation =
        std::vector<StoredMessage>{message(1, "ann@example.org", "INBOX", "Ann"), message(2, me)};
    model->conversationBodies = std::map<std::int64_t, StoredBody>{{1, body(1, "Hi")}, {2, body(2, "Hello")}};
    ConversationView view(model, nullptr);
    show(view);
    EXPECT_EQ(sendersShown(view), (std::vector<bool>{false, false}));

    std::vector<StoredMessage> three = model->conversation.get();
    three.push_back(message(3, "ben@example.net", "INBOX", "Ben"));
    // Ben is the second other sender, so names must also appear on bubbles that were already
    // there: Ann's label goes from hidden to shown, while the user's own stays hidden.
    model->conversation = three;
    settle();
    EXPECT_EQ(sendersShown(view), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(view.bubbles()[0]->senderLabel()->text(), QStringLiteral("Ann"));
    // The user's own bubble hugs the right edge, the others the left.
    const auto boxX = [](Bubble* bubble) { return bubble->plainTextBox()->mapTo(bubble, QPoint()).x(); };
    EXPECT_GT(boxX(view.bubbles()[1]), boxX(view.bubbles()[0]));
    // The third body is not loaded yet.
    EXPECT_EQ(view.bubbles()[2]->content(), BubbleRules::Content::loading);
}

TEST_F(ConversationViewTest, BodiesWithoutTextAndWithAQuotedTail) {
    model->conversation = std::vector<StoredMessage>{message(1, "ann@example.org"), message(2, me, "Sent")};
    // The second text is split at the line that introduces the quote: "Sounds good." becomes the
    // body without the blank line after it, and the introduction and the ">" lines go into the
    // folded part.
    model->conversationBodies = std::map<std::int64_t, StoredBody>{
        {1, body(1, "  \n ")},
        {2, body(2, "Sounds good.\n\nOn Monday, Ann wrote:\n> Shall we meet?\n> At noon?")}};
    ConversationView view(model, nullptr);
    show(view);
    Bubble* const empty = view.bubbles()[0];
    ASSERT_NE(empty->plainTextBox(), nullptr);
    EXPECT_EQ(empty->plainTextBox()->bodyLabel()->text(), QStringLiteral("(no text)"));
    EXPECT_EQ(empty->plainTextBox()->quotedToggle(), nullptr);
    EXPECT_EQ(empty->footerLabel()->text(), QString());

    PlainTextBox* const reply = view.bubbles()[1]->plainTextBox();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->bodyLabel()->text(), QStringLiteral("Sounds good."));
    EXPECT_EQ(view.bubbles()[1]->footerLabel()->text(), QStringLiteral("You · Sent"));
    QToolButton* const toggle = reply->quotedToggle();
    ASSERT_NE(toggle, nullptr);
    // The quoted label exists while folded and is merely hidden, so it can be asked for before the
    // click.
    EXPECT_FALSE(reply->quotedLabel()->isVisible());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show quoted text"));
    // QTest delivers the click to the button directly, so the new state can be checked without
    // settle().
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(reply->quotedLabel()->isVisible());
    EXPECT_TRUE(reply->quotedLabel()->text().startsWith(QStringLiteral("On Monday, Ann wrote:")));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide quoted text"));

    // A re-render keeps the bubble and its unfolded quote.
    model->attachments = std::map<std::int64_t, std::vector<MailAttachment>>{
        {2, {MailAttachment{0, "plan.pdf", "application/pdf", std::vector<std::uint8_t>(2000, 'x')}}}};
    settle();
    // An equal pointer shows that the box was reused. A new box would start folded, as this one
    // did, and the reader would lose the open quote.
    EXPECT_EQ(view.bubbles()[1]->plainTextBox(), reply);
    EXPECT_TRUE(reply->showQuoted());
    EXPECT_NE(view.bubbles()[1]->attachmentStrip(), nullptr);
    EXPECT_EQ(view.bubbles()[0]->attachmentStrip(), nullptr);
}

// Twelve messages in a window 300 high are more than fit. Odd ids come from Ann and even ones from
// the user, so the last message is the user's own.
TEST_F(ConversationViewTest, ScrollsToTheBottomWhenTheLastMessageChanges) {
    std::vector<StoredMessage> messages;
    std::map<std::int64_t, StoredBody> bodies;
    for (std::int64_t id = 1; id <= 12; ++id) {
        messages.push_back(message(id, id % 2 ? "ann@example.org" : me));
        bodies[id] = body(id, "A message long enough to need a few lines in its bubble, number " +
                                  std::to_string(id) + ", with more words to wrap.");
    }
    model->conversation = messages;
    model->conversationBodies = bodies;
    ConversationView view(model, nullptr);
    show(view, {420, 300});
    QScrollBar* const bar = view.scrollArea()->verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the comparison below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // triggerAction takes the path of a user's scrolling and emits actionTriggered, which a plain
    // setValue would not.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    EXPECT_EQ(bar->value(), 0);
    // The same last message, re-rendered: the view stays where the user put it.
    bodies[3] = body(3, "Changed text.");
    model->conversationBodies = bodies;
    settle();
    EXPECT_EQ(bar->value(), 0);

    // Message 13 is now the last one, and that change must bring the view down again although the
    // user had scrolled to the top.
    messages.push_back(message(13, "ann@example.org"));
    bodies[13] = body(13, "The newest one.");
    model->conversation = messages;
    model->conversationBodies = bodies;
    settle();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

} // namespace
} // namespace tolvex
