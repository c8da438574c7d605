// The AI card of the open message: busy line, the card kept only for the message it was made for.
#include "ai/ai_mail.h"
#include "ai/ai_provider.h"
#include "app/mailbox_fixture.h"
#include "platform/async/sleep_for.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// A card operation that takes `seconds` of virtual time and gives a card with `text`.
Task<AppModel::AICard> slowCard(std::shared_ptr<const AIProvider>, std::string text, int seconds) {
    // The suspension leaves the tests a gap in which to select another message or start another
    // operation before the card exists.
    co_await sleepFor(std::chrono::seconds(seconds));
    AppModel::AICard card;
    card.text = text;
    co_return card;
}

AppModel::AICardOperation operation(std::string text, int seconds) {
    // The values are captured by copy because the operation runs after this function has returned.
    // slowCard takes them by value too, so its coroutine frame keeps its own copies once the
    // lambda call is over.
    return [text, seconds](std::shared_ptr<const AIProvider> provider) {
        return slowCard(provider, text, seconds);
    };
}

struct AICardsTest : ::testing::Test {
    MailboxFixture fixture;

    // A chosen kind is needed for an operation to run at all. slowCard ignores the provider it is
    // handed, so no result here depends on a model.
    void SetUp() override { fixture.model->aiConfig = AIConfig{AIProviderKind::appleOnDevice, "", ""}; }
    // Advances twenty virtual seconds, well past the longest operation here (5 seconds). Ready
    // tasks run before each step so that they can start their sleeps, and the last run serves
    // those woken by the final step.
    void settle() {
        for (int step = 0; step < 20; ++step) {
            fixture.loop.runUntilIdle();
            fixture.loop.advance(std::chrono::seconds(1));
        }
        fixture.loop.runUntilIdle();
    }
};

TEST_F(AICardsTest, AIOffReportsAndShowsNoCard) {
    // The default configuration means AI is off and replaces the one from SetUp.
    fixture.model->aiConfig = AIConfig{};
    fixture.model->selection = {7};
    fixture.model->runAICard("Summarizing\u2026", operation("summary", 1));
    // The busy line is set at once, before the loop has run; the error comes only after settling.
    EXPECT_EQ(fixture.model->aiBusy.get(), "Summarizing\u2026");
    settle();
    EXPECT_EQ(fixture.model->lastError.get(), "AI is turned off. Choose a provider in Settings.");
    EXPECT_FALSE(fixture.model->aiCard.get());
    EXPECT_FALSE(fixture.model->aiBusy.get());
}

TEST_F(AICardsTest, AnotherMessageSelectedMeanwhileLeavesNothing) {
    fixture.model->selection = {7};
    fixture.model->runAICard("Summarizing\u2026", operation("summary", 3));
    // Lets the summary for message 7 start, so that the selection changes while it is under way.
    fixture.loop.runUntilIdle();
    fixture.model->selection = {8};
    settle();
    EXPECT_FALSE(fixture.model->aiCard.get());
    EXPECT_FALSE(fixture.model->aiBusy.get());
    EXPECT_FALSE(fixture.model->lastError.get());
}

TEST_F(AICardsTest, ATranslationStartedDuringASummaryKeepsItsBusyLine) {
    fixture.model->selection = {7};
    fixture.model->runAICard("Summarizing\u2026", operation("summary", 1));
    fixture.loop.runUntilIdle();
    fixture.model->runAICard("Translating\u2026", operation("translation", 5));
    fixture.loop.runUntilIdle();
    // The summary would have ended at 1 second and the translation ends at 5. At 2 seconds, a
    // summary that cleared the busy line or left its card would show.
    fixture.loop.advance(std::chrono::seconds(2));
    fixture.loop.runUntilIdle();
    // The cancelled summary has ended; the translation still runs.
    EXPECT_EQ(fixture.model->aiBusy.get(), "Translating\u2026");
    EXPECT_FALSE(fixture.model->aiCard.get());
    settle();
    ASSERT_TRUE(fixture.model->aiCard.get());
    EXPECT_EQ(fixture.model->aiCard.get()->text, "translation");
    EXPECT_FALSE(fixture.model->aiBusy.get());
}

TEST_F(AICardsTest, ConversationMailsPutUndatedMailFirst) {
    StoredMessage dated;
    dated.id = 1;
    dated.subject = "dated";
    dated.fromAddress = "a@example.org";
    dated.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp());
    // The copy differs only in id, subject and the missing date, so the date alone can decide the
    // order.
    StoredMessage undated = dated;
    undated.id = 2;
    undated.subject = "undated";
    undated.date.reset();
    // The dated mail goes in first, so the expected order cannot simply come from the input.
    fixture.model->conversation = {dated, undated};
    StoredBody body;
    body.text = "Hi\n\nOn Monday Ann wrote:\n> old";
    fixture.model->conversationBodies = {{1, body}, {2, StoredBody{}}};
    const std::vector<AIMail> mails = fixture.model->conversationMails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].subject, "undated");
    EXPECT_EQ(mails[0].text, "");
    EXPECT_EQ(mails[1].from, "a@example.org");
}

} // namespace
} // namespace tolvex::test
