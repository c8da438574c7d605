// Ask turns: which questions are taken, errors in the turn, proposals and starting over.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

struct AskTurnsTest : ::testing::Test {
    MailboxFixture fixture;
    void settle() {
        for (int step = 0; step < 10; ++step) {
            fixture.loop.runUntilIdle();
            fixture.loop.advance(std::chrono::seconds(1));
        }
    }
};

TEST_F(AskTurnsTest, BlankOrBusyQuestionsAddNoTurn) {
    AppModel& model = *fixture.model;
    model.askQuestion(" \n\t");
    EXPECT_TRUE(model.askTurns->empty());
    model.askQuestion("  What is new? ");
    ASSERT_EQ(model.askTurns->size(), 1u);
    EXPECT_EQ(model.askTurns->front().question, "What is new?");
    EXPECT_EQ(model.askTurns->front().working, "Reading your question\u2026");
    EXPECT_TRUE(model.askBusy.get());
    model.askQuestion("Another one");
    EXPECT_EQ(model.askTurns->size(), 1u);
    settle();
    // AI is off: the turn keeps the error, the model's error line stays untouched.
    EXPECT_EQ(model.askTurns->front().error, "AI is turned off. Choose a provider in Settings.");
    EXPECT_FALSE(model.askTurns->front().working);
    EXPECT_FALSE(model.askBusy.get());
    EXPECT_FALSE(model.lastError.get());
}

TEST_F(AskTurnsTest, StartingOverLeavesTheNewConversationAlone) {
    AppModel& model = *fixture.model;
    model.aiConfig = AIConfig{AIProviderKind::appleOnDevice, "", ""};
    model.askQuestion("First");
    model.newConversation();
    EXPECT_TRUE(model.askTurns->empty());
    EXPECT_FALSE(model.askBusy.get());
    model.askQuestion("Second");
    settle();
    ASSERT_EQ(model.askTurns->size(), 1u);
    EXPECT_EQ(model.askTurns->front().question, "Second");
    EXPECT_TRUE(model.askTurns->front().error);
}

TEST_F(AskTurnsTest, ProposalsAreCarriedOutOnce) {
    AppModel& model = *fixture.model;
    AppModel::AskTurn turn;
    turn.id = "t";
    turn.proposal =
        AppModel::AskTurn::Proposal{ChatPlan::Action::flag, AppModel::AskTurn::Proposal::State::pending};
    model.askTurns = {turn};
    model.cancelProposal("t");
    model.confirmProposal("t");
    EXPECT_EQ(model.askTurns->front().proposal->state, AppModel::AskTurn::Proposal::State::cancelled);
    turn.proposal->state = AppModel::AskTurn::Proposal::State::pending;
    model.askTurns = {turn};
    model.confirmProposal("t");
    model.confirmProposal("t");
    EXPECT_EQ(model.askTurns->front().proposal->state, AppModel::AskTurn::Proposal::State::done);
}

TEST_F(AskTurnsTest, GreetingName) {
    AppModel& model = *fixture.model;
    EXPECT_FALSE(model.greetingName());
    AccountConfig account;
    account.email = "me@example.com";
    account.displayName = "  Ada  Lovelace";
    model.accounts = {account};
    EXPECT_EQ(model.greetingName(), "Ada");
    account.displayName = "   ";
    model.accounts = {account};
    EXPECT_FALSE(model.greetingName());
}

} // namespace
} // namespace tolvex::test
