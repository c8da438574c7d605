// Ask turns: which questions are taken, errors in the turn, proposals and starting over.
#include "ai/model_server.h"
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Holds the model and its loop. Questions are asked directly on the model, and nothing they start
// gets further until the test runs the loop.
struct AskTurnsTest : ::testing::Test {
    MailboxFixture fixture;
    // Alternates between running what is ready and moving the loop's clock on by a second, ten
    // times, so that work which waits on a timer and then queues more work gets through.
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
    // The turn and the busy flag are there as soon as the call returns, before the loop has run.
    // The question is kept without its outer blanks.
    model.askQuestion("  What is new? ");
    ASSERT_EQ(model.askTurns->size(), 1u);
    EXPECT_EQ(model.askTurns->front().question, "What is new?");
    EXPECT_EQ(model.askTurns->front().working, "Reading your question\u2026");
    EXPECT_TRUE(model.askBusy.get());
    // Asked while the first question is still busy, so it is dropped and adds no turn.
    model.askQuestion("Another one");
    EXPECT_EQ(model.askTurns->size(), 1u);
    settle();
    // AI is off: the turn keeps the error, the model's error line stays untouched.
    EXPECT_EQ(model.askTurns->front().error, "AI is turned off. Choose a provider in Settings.");
    EXPECT_FALSE(model.askTurns->front().working);
    EXPECT_FALSE(model.askBusy.get());
    EXPECT_FALSE(model.lastError.get());
}

// The loop does not run between the first question and the second, so whatever the first one left
// behind runs together with the second in settle(). None of it may add a turn or replace the new
// one.
TEST_F(AskTurnsTest, StartingOverLeavesTheNewConversationAlone) {
    AppModel& model = *fixture.model;
    model.aiConfig = AIConfig{AIProviderKind::appleOnDevice, "", ""};
    model.askQuestion("First");
    model.newConversation();
    EXPECT_TRUE(model.askTurns->empty());
    // The flag has to be released at once, or the second question would be refused as asked while
    // busy.
    EXPECT_FALSE(model.askBusy.get());
    model.askQuestion("Second");
    settle();
    ASSERT_EQ(model.askTurns->size(), 1u);
    EXPECT_EQ(model.askTurns->front().question, "Second");
    EXPECT_TRUE(model.askTurns->front().error);
}

// A proposal can leave the pending state once. Confirming after a cancel keeps it cancelled, and a
// second confirm leaves it done. The turn has no sources, so this is about the state alone.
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

// Questions answered by a chat-completions server on 127.0.0.1 (the local model server kind).
struct AskAnswersTest : AskTurnsTest {
    // Starts without answers; each test scripts its own with reset().
    ModelServer server{{}};

    void SetUp() override {
        fixture.addAccount("me@example.com");
        fixture.model->aiConfig = AIConfig{AIProviderKind::localServer, "m", server.httpBase() + "/v1"};
        // Message n is n minutes old, so the newest-first list puts "Mail n" at position n and a
        // citation [n] points to "Mail n".
        for (int index = 1; index <= 20; ++index) {
            StoredMessage message;
            message.accountID = "me@example.com";
            message.mailbox = "INBOX";
            message.uid = index;
            message.messageID = "<m" + std::to_string(index) + "@example.org>";
            message.subject = "Mail " + std::to_string(index);
            message.fromAddress = "ann@example.org";
            message.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp()) -
                           std::chrono::minutes(index);
            message.snippet = "Text " + std::to_string(index);
            fixture.store->saveMessages({message});
        }
    }

    // The JSON library turns a list of key and value pairs into an object. The extra pair of
    // braces around it makes "choices" an array with one entry.
    static ModelServer::Answer reply(const std::string& content) {
        nlohmann::json body = {
            {"choices",
             {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}};
        return ModelServer::Answer{200, body.dump(), {}};
    }

    // Waits until the model is no longer busy, which works because askQuestion sets the flag
    // before it returns. The reference points into the model's own list, so copy the turn if it
    // must outlast the next change to that list.
    const AppModel::AskTurn& ask(const std::string& question) {
        fixture.model->askQuestion(question);
        fixture.loop.runUntil([&] { return !fixture.model->askBusy.get(); });
        return fixture.model->askTurns->back();
    }
};

TEST_F(AskAnswersTest, AnswersCiteTheirSourcesWithoutMarks) {
    // A question takes two requests: the first answer is the plan that says where to look, the
    // second is the text shown to the user.
    server.reset({reply(R"({"sources":["recent"],"search":"","days":0})"),
                  reply("Ann wrote twice [2], [1]. Nothing else.")});
    const AppModel::AskTurn& turn = ask("What is new?");
    ASSERT_FALSE(turn.error) << *turn.error;
    EXPECT_EQ(turn.answer, "Ann wrote twice. Nothing else.");
    // Sources follow the order of first mention in the answer, so [2] comes before [1]. The marks
    // and the comma between them are gone from the text.
    ASSERT_EQ(turn.sources.size(), 2u);
    EXPECT_EQ(turn.sources[0].subject, "Mail 2");
    EXPECT_EQ(turn.sources[1].subject, "Mail 1");
    // 16 of the 20 stored messages fit under the cap, which is also why the turn is marked as
    // truncated.
    EXPECT_EQ(turn.sent, 16);
    EXPECT_TRUE(turn.truncated);
    EXPECT_EQ(turn.steps.size(), 1u);
    EXPECT_FALSE(turn.working);

    // The ledger row of kind ai is written even when the server then fails.
    server.reset({ModelServer::Answer{400, "{}", {}}});
    const AppModel::AskTurn& failed = ask("And now?");
    EXPECT_TRUE(failed.error);
    std::int64_t aiRows = 0;
    for (const NetworkEvent& event : fixture.store->fetchNetworkEvents(100)) {
        aiRows += event.kind == "ai" && event.host == "127.0.0.1" ? 1 : 0;
    }
    // Two rows come from the first question, its plan and its answer, and one from the failed plan
    // request, since a 400 is not retried.
    EXPECT_EQ(aiRows, 3);
}

TEST_F(AskAnswersTest, ArchiveTheseProposesTheListedMessages) {
    server.reset({reply(R"({"sources":["recent"],"search":"","days":0})"), reply("See [1] and [3].")});
    ask("What is new?");
    // The plan names no targets, so the proposal falls back on the messages cited in the turn
    // before, [1] and [3].
    server.reset({reply(R"({"action":"archive","targets":[]})")});
    // A copy, because the turn is still needed after confirmProposal has changed the model's list.
    const AppModel::AskTurn proposal = ask("archive these");
    ASSERT_TRUE(proposal.proposal);
    EXPECT_EQ(proposal.proposal->action, ChatPlan::Action::archive);
    ASSERT_EQ(proposal.sources.size(), 2u);
    EXPECT_EQ(proposal.sources[1].subject, "Mail 3");
    // A proposal needs the plan request alone; no answer text is asked for.
    EXPECT_EQ(server.requests().size(), 1u);

    fixture.model->confirmProposal(proposal.id);
    fixture.model->confirmProposal(proposal.id);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(fixture.model->undoOffer.get());
    EXPECT_EQ(fixture.model->askTurns->back().proposal->state, AppModel::AskTurn::Proposal::State::done);
    // The messages are gone from the store as soon as the proposal is carried out, even though an
    // undo is still on offer.
    const std::vector<StoredMessage> left = fixture.store->fetchMessagesByID(
        {*proposal.sources[0].id, *proposal.sources[1].id, *fixture.model->askTurns->front().sources[0].id});
    EXPECT_TRUE(left.empty());
}

TEST_F(AskAnswersTest, StartingOverDuringTheAnswerKeepsTheNewListEmpty) {
    ModelServer::Answer slow = reply("Late [1].");
    // The answer is sent in two parts and slowly, so that there is time to start over while it is
    // still coming in.
    slow.chunks = 2;
    slow.seconds = 0.5;
    server.reset({reply(R"({"sources":["recent"],"search":"","days":0})"), slow});
    fixture.model->askQuestion("What is new?");
    // Waits for the answer stage, when the plan has already been read. The list is tested for
    // being empty before its first turn is looked at.
    fixture.loop.runUntil([&] {
        return !fixture.model->askTurns->empty() &&
               fixture.model->askTurns->front().working == "Writing the answer\u2026";
    });
    fixture.model->newConversation();
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(fixture.model->askTurns->empty());
    EXPECT_FALSE(fixture.model->askBusy.get());
}

// The name is the first word of the display name, with leading blanks skipped. No account, or a
// name made of blanks, gives no greeting name.
TEST_F(AskTurnsTest, GreetingName) {
    AppModel& model = *fixture.model;
    EXPECT_FALSE(model.greetingName());
    AccountConfig account;
    account.email = "me@example.com";
    account.displayName = "  Ada  Lovelace";
    model.accounts = {account};
    EXPECT_EQ(model.greetingName(), "Ada");
    account.displayName = "   ";
    // The model holds a copy of the account, so the changed name has to be assigned again.
    model.accounts = {account};
    EXPECT_FALSE(model.greetingName());
}

} // namespace
} // namespace tolvex::test
