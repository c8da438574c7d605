// The commit of queued changes after the undo window, its retries, and undoing each kind of offer.
#include "app/actions_fixture.h"

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using ChangeCommit = ActionsFixture;

TEST_F(ChangeCommit, UndoInsideTheWindowBringsTheRowsBackSelectedAndNothingIsSent) {
    select({"Mail 3"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // The row leaves the list at once, four of five remaining, although the server has not been
    // told yet.
    ASSERT_EQ(model->messages->size(), 4u);
    loop.advance(seconds(5));
    model->undo();
    EXPECT_FALSE(model->undoOffer->has_value());
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Undone: archived");
    EXPECT_EQ(model->messages->size(), 5u);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 3"});

    // Fifteen seconds have now passed since the archive, well beyond the window, so a commit still
    // waiting would have sent the move by now.
    loop.advance(seconds(10));
    EXPECT_TRUE(server->calls("move").empty());
    EXPECT_TRUE(server->folder("Archive").messages.empty());

    // A second undo has nothing left to do.
    model->status = std::string("Idle");
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Idle");
}

TEST_F(ChangeCommit, AMoveAlreadySentCannotBeUndoneWhileAFlagIsReversedAndSentAtOnce) {
    select({"Mail 3"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // Just past the undo window, so the move has reached the server while its offer can still be
    // taken up.
    loop.advance(milliseconds(10'600));
    ASSERT_EQ(server->folder("Archive").messages.size(), 1u);
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Already sent to the server, can't undo");

    select({"Mail 5"});
    model->perform(MailAction::flag(true));
    loop.runUntilIdle();
    // Keeps only the calls about the flagged mark, so that another flag set along the way cannot
    // upset the exact comparisons below.
    const auto flagCalls = [&] {
        std::vector<std::string> calls;
        for (const std::string& call : server->calls("setFlag")) {
            if (call.find("flagged") != std::string::npos) {
                calls.push_back(call);
            }
        }
        return calls;
    };
    // Sent without the clock being advanced: a flag does not wait for the undo window. Undoing it
    // therefore means sending the opposite change, not withdrawing one from the queue.
    ASSERT_EQ(flagCalls(), std::vector<std::string>{"setFlag flagged on 5"});
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Undone: flagged");
    EXPECT_EQ(flagCalls(), (std::vector<std::string>{"setFlag flagged on 5", "setFlag flagged off 5"}));
    EXPECT_FALSE(store->fetchMessageByUID(alice, "INBOX", 5)->flagged);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 5"});
}

TEST_F(ChangeCommit, AFailingReplayIsTriedEveryTenSecondsUntilItGoesThrough) {
    select({"Mail 2"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // Offline: the folder the open selected is no longer taken as selected and cannot be selected again,
    // so the move stays queued for another attempt.
    server->failAlways("select", std::make_exception_ptr(std::runtime_error("Not connected")));
    static_cast<VirtualClockSyncer&>(*syncer(alice)).forgetSelection();
    // Counted from here, because earlier work may already have replayed.
    const int before = replays(alice);
    loop.advance(milliseconds(10'600));
    EXPECT_EQ(replays(alice), before + 1);
    // The clock stands at 20.4 seconds and then, after the next step, at 20.6. The second attempt
    // falls between the two, ten seconds after the first, which came shortly before 10.6.
    loop.advance(milliseconds(9'800));
    EXPECT_EQ(replays(alice), before + 1);
    loop.advance(milliseconds(200));
    EXPECT_EQ(replays(alice), before + 2);

    // The network is back: the next commit sends the move and the chain ends.
    server->failAlways("select", nullptr);
    loop.advance(seconds(10));
    EXPECT_EQ(server->folder("Archive").messages.size(), 1u);
    const int done = replays(alice);
    // Time enough for six more attempts, so an unchanged count means the chain has really stopped.
    loop.advance(seconds(60));
    EXPECT_EQ(replays(alice), done);
}

TEST_F(ChangeCommit, AChangeGivenUpIsReportedAndItsRowsComeBack) {
    select({"Mail 2"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    server->failAlways("move", std::make_exception_ptr(std::runtime_error("Server busy")));
    loop.advance(seconds(400));
    // A move the server refused is given up at once (it may have been carried out in part).
    EXPECT_EQ(model->lastError.get(), "Moving 1 message to Archive failed: Server busy");
    EXPECT_EQ(model->messages->size(), 5u);
    // The queue may still hold some other change, so only a move at its front counts as a failure.
    EXPECT_TRUE(store->fetchPendingChanges(alice).empty() ||
                store->fetchPendingChanges(alice).front().kind != PendingChange::Kind::move);
}

TEST_F(ChangeCommit, PartlyUndoneOverTwoAccountsSelectsOnlyTheRowsThatCameBack) {
    FakeIMAPSession& other = addAccount("bob@example.net");
    deliver(other, "INBOX", mailHeader("b1", "Bob's", 1));
    sync("bob@example.net", "INBOX");
    // The joint inbox lists both accounts, so one action can cover a row from each and its single
    // offer spans two queues.
    model->selectedFolder = FolderRef::allInboxes();
    select({"Bob's", "Mail 5"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // Bob's move is taken up by another process meanwhile.
    const PendingChange bobs = store->fetchPendingChanges("bob@example.net").front();
    // A claimed change can no longer be withdrawn, so the undo brings back Alice's row but not
    // Bob's. Selecting both would name a row that is not in the list.
    ASSERT_TRUE(store->claimChange(bobs));
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Partly undone: some changes had already been sent");
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 5"});
}

TEST_F(ChangeCommit, OffersAreDismissedOnlyByTheirOwnIdAndASendUndoNeedsItsAccount) {
    select({"Mail 5"});
    model->perform(MailAction::flag(true));
    loop.runUntilIdle();
    const std::string first = model->undoOffer.get()->id;
    model->perform(MailAction::flag(false));
    loop.runUntilIdle();
    // The second action has replaced the offer, so this id is out of date. A late dismissal of the
    // old offer must not remove the new one.
    model->dismissUndoOffer(first);
    ASSERT_TRUE(model->undoOffer->has_value());
    model->dismissUndoOffer(model->undoOffer.get()->id);
    EXPECT_FALSE(model->undoOffer->has_value());

    AppModel::UndoOffer send;
    send.id = AppModel::newOfferID();
    send.label = "Sending reply to Ann";
    send.target.kind = AppModel::UndoOffer::Target::Kind::send;
    send.target.send.outgoingID = 42;
    // No such account is configured, so the undo has nothing to work on. It still uses up the
    // offer, and it leaves the status as it was.
    send.target.accountID = "gone@example.org";
    model->undoOffer = send;
    model->status = std::string("Idle");
    model->undo();
    loop.runUntilIdle();
    EXPECT_FALSE(model->undoOffer->has_value());
    EXPECT_EQ(model->status.get(), "Idle");
}

TEST_F(ChangeCommit, ACommitWhoseModelIsGoneDoesNothing) {
    select({"Mail 4"});
    const int before = replays(alice);
    // Held separately so that the syncer and its counter outlive the model and can be read at the
    // end.
    const std::shared_ptr<AccountSyncer> kept = syncer(alice);
    spawn(loop, AppModel::commitAfterUndoWindow(5, model, alice));
    // Drops the fixture's reference while the commit is still waiting. A commit that kept the
    // model alive through its wait would replay once the clock moves on, and the count would rise.
    model.reset();
    loop.advance(seconds(6));
    EXPECT_EQ(static_cast<VirtualClockSyncer&>(*kept).replays.load(), before);
}

} // namespace
} // namespace tolvex::test
