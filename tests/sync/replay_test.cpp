// Replaying queued server changes over the fake server: successes, the retry and give-up rules of the
// select and action stages, renumbered folders, undo racing a run, cancellation and a killed process.
#include "net/connection_error.h"
#include "platform/cancellation_error.h"
#include "store/mail_store.h"
#include "sync/action_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvex::test {
namespace {

using Kind = PendingChange::Kind;

// Base of the replay tests. They queue changes through the syncer or straight into the store, run
// replayPendingChanges at a chosen time, then compare three things: the calls the fake recorded,
// the queue left in the store and the folders that were synced again.
class Replay : public ActionFixture {
protected:
    // Another folder is selected when a run starts, unless a test says otherwise.
    void SetUp() override {
        ActionFixture::SetUp();
        // The sync leaves Archive selected, so the first INBOX change of a run has to select. Its
        // own traces are cleared afterwards; otherwise they would turn up in the exact call and
        // folder lists the tests expect.
        syncer().sync("Archive");
        fake().clearCalls();
        syncer().clearSyncedFolders();
    }

    // Reads the store anew at each call. A list taken before a run doesn't show the attempts or
    // removals of that run.
    std::vector<PendingChange> queued() { return store().fetchPendingChanges(account); }

    // Counts failed attempts on the change as earlier runs would have.
    void failEarlier(std::int64_t changeID, int times) {
        // The queue is read again in each round, so failChange gets the change with the attempts
        // counted so far rather than an outdated copy. With times 0 the change stays untouched.
        for (int i = 0; i < times; ++i) {
            for (const PendingChange& change : queued()) {
                if (change.id == changeID)
                    store().failChange(change, "earlier", false);
            }
        }
    }

    // A run at this time finds changes queued with delay 0 due, while one queued with delay 120
    // still has to wait. Passing the time in saves the tests from sleeping.
    Timestamp soon() { return later(currentTimestamp(), 60); }
};

// A plain runtime_error, with the same text as the connection errors in failureOf. The expected
// lines are thus equal for all causes, and only the type and kind of the error can steer the
// outcome.
std::exception_ptr serverError() {
    return std::make_exception_ptr(std::runtime_error("NO [SERVERBUG] Try again"));
}

TEST_F(Replay, AppliesDueChangesInQueueOrderAndForgetsThem) {
    syncer().queueAction(MailAction::markRead(true), "INBOX", {2, 1});
    syncer().queueAction(MailAction::flag(true), "INBOX", {3});
    // The last argument is the delay before the change falls due. A delay longer than the 60 of
    // soon() would keep this move out of the run.
    syncer().queueAction(MailAction::archive(), "INBOX", {3}, 0);

    const OutboxResult result = syncer().replayPendingChanges(soon());

    // The fields are the number sent, the lines of the changes given up, and the number left to
    // retry. Here all three changes were sent.
    EXPECT_EQ(result, (OutboxResult{3, {}, 0}));
    // One select serves the three changes because they share a folder. UIDs queued as 2, 1 reach
    // the server as 1,2, and the move comes last, as queued.
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select INBOX", "setFlag seen on 1,2",
                                                        "setFlag flagged on 3", "move 3 Archive"}));
    EXPECT_TRUE(serverHeaderOf("INBOX", 1).seen);
    EXPECT_TRUE(serverHeaderOf("INBOX", 2).seen);
    EXPECT_EQ(fake().folder("INBOX").messages.count(3), 0u);
    EXPECT_EQ(fake().folder("Archive").messages.size(), 1u);
    EXPECT_TRUE(queued().empty());
    // The moved row is gone for good, not merely hidden.
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 3), std::nullopt);
    EXPECT_EQ(fake().selected(), "INBOX");
    EXPECT_EQ(syncer().selectedFolder(), "INBOX");
    // A folder is synced again after a rollback or a renumbering, not after plain success.
    EXPECT_TRUE(syncer().syncedFolders().empty());
}

TEST_F(Replay, NothingDueSendsNothing) {
    // Due 120 from now, while the run looks only 60 ahead, so not even a select is sent.
    syncer().queueAction(MailAction::move("Archive"), "INBOX", {1}, 120);

    EXPECT_EQ(syncer().replayPendingChanges(soon()), (OutboxResult{0, {}, 0}));
    EXPECT_TRUE(fake().calls().empty());
    ASSERT_EQ(queued().size(), 1u);
    // Not claimed: still undoable.
    EXPECT_TRUE(store().cancelChange(*queued().front().id));
}

// How the failing session call fails: an error of no kind, the server's tagged NO, or a lost connection.
enum class Cause { plain, refused, lost };

std::exception_ptr failureOf(Cause cause) {
    switch (cause) {
    case Cause::plain:
        return serverError();
    case Cause::refused:
        return std::make_exception_ptr(
            ConnectionError(ConnectionError::Kind::server, "NO [SERVERBUG] Try again"));
    case Cause::lost:
        return std::make_exception_ptr(
            ConnectionError(ConnectionError::Kind::network, "NO [SERVERBUG] Try again"));
    }
    // The three causes return above. This line gives the function a value on the path after the
    // switch.
    return nullptr;
}

TEST_F(Replay, AFolderStaysVerifiedAcrossTheRunUntilACommandFails) {
    const std::string raw = "Subject: Four\r\nMessage-ID: <m4@example.org>\r\n\r\nBody four\r\n";
    fake().addMessage("INBOX", serverHeader(4), Bytes(raw.begin(), raw.end()));
    syncer().sync("INBOX");
    // Moves the selection away from INBOX again after message 4 was synced, so that the one select
    // in the expected calls belongs to the first run.
    syncer().sync("Archive");
    fake().clearCalls();

    syncer().queueAction(MailAction::markRead(true), "INBOX", {1});
    syncer().replayPendingChanges(soon());
    // The open that queued the change fetches its body without a select of its own.
    EXPECT_EQ(syncer().fetchBody("INBOX", 4).text, "Body four\r\n");
    syncer().queueAction(MailAction::markRead(true), "INBOX", {4});
    syncer().replayPendingChanges(soon());
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select INBOX", "setFlag seen on 1", "rawMessage 4",
                                                        "setFlag seen on 4"}));

    // A failed command may have lost the selection with the connection: the next change selects again.
    fake().clearCalls();
    // The fake records a call before it fails, so the failed command appears in the list below as
    // well. There is no select in front of it, because INBOX is still selected from the earlier
    // run.
    fake().failNext("setFlag", failureOf(Cause::lost));
    syncer().queueAction(MailAction::flag(true), "INBOX", {3});
    syncer().replayPendingChanges(soon());
    // Runs at a later time so that the failed change is due again. It now selects INBOX before
    // sending the same flag command.
    syncer().replayPendingChanges(later(currentTimestamp(), 3'600));
    EXPECT_EQ(fake().calls(),
              (std::vector<std::string>{"setFlag flagged on 3", "select INBOX", "setFlag flagged on 3"}));
}

// One change (and a flag change behind it) meets a failing server several runs in a row.
struct FailureCase {
    // Becomes the suffix of the test name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    MailAction action;
    std::vector<std::int64_t> uids;
    const char* failing; // the session operation that fails
    // The run under test makes attempt number earlier + 1: 18 stands for the nineteenth attempt,
    // 19 for the twentieth.
    int earlier;         // failed attempts before this run
    bool givenUp;
    const char* line; // the rolledBack line when given up, before ": " and the error
    bool nextSent;    // whether the change queued after it is still sent
    // The defaults let a case stop after nextSent. A case that needs another cause has to spell
    // out the folder first, even when it is INBOX.
    const char* folder = "INBOX";
    Cause cause = Cause::plain;
};

// GoogleTest finds this function by its name and argument type and uses it to print the parameter.
// Without it, a failing case would be shown as raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name;
}

class ReplayFailure : public Replay, public ::testing::WithParamInterface<FailureCase> {};

// The limit depends on where the attempt broke. A failed select or lost connection is retried
// until the twentieth attempt. A flag command that reached the server is given up on the third,
// and a move on the first. Giving up lets the run go on to the next change, and so does a failed
// flag command, but a failed select or lost connection ends the run.
TEST_P(ReplayFailure, RetriesOrGivesUpWhereTheRuleSays) {
    const FailureCase& failure = GetParam();
    const std::string folder = failure.folder;
    if (folder != "INBOX") {
        // The checks below expect messages 1, 2 and 3 to be visible, so a folder other than INBOX
        // gets the same three and is synced once before the call and sync records are cleared.
        for (std::uint32_t uid = 1; uid <= 3; ++uid)
            fake().addMessage(folder, serverHeader(uid));
        syncer().sync(folder);
        fake().clearCalls();
        syncer().clearSyncedFolders();
    }
    const UndoTicket ticket = syncer().queueAction(failure.action, folder, failure.uids, 0);
    // Must follow the queueing, which supplies the id. Matching by id leaves the counts of other
    // changes alone.
    failEarlier(ticket.changeID, failure.earlier);
    // Lies in another folder, so it needs neither the messages nor the selection of the first
    // change. Whether it is sent shows if the run went on after the failure.
    syncer().queueAction(MailAction::flag(true), "Archive", {9});
    // Breaks a single call. The change behind would succeed if it were tried, so a missing call
    // for it means that the run stopped, not that it failed too.
    fake().failNext(failure.failing, failureOf(failure.cause));

    const OutboxResult result = syncer().replayPendingChanges(soon());

    const std::string error = "NO [SERVERBUG] Try again";
    // The first change fails in every case, so the sent count can come only from the Archive
    // change.
    EXPECT_EQ(result.sent, failure.nextSent ? 1 : 0);
    EXPECT_EQ(fake().calls("setFlag flagged on 9").size(), failure.nextSent ? 1u : 0u);
    const std::vector<PendingChange> left = queued();
    // Looked up by id, because the Archive change may still be queued as well and the first one is
    // gone once given up.
    const auto mine = std::find_if(left.begin(), left.end(),
                                   [&](const PendingChange& change) { return change.id == ticket.changeID; });
    if (failure.givenUp) {
        EXPECT_EQ(result.rolledBack,
                  (std::vector<std::string>{std::string(failure.line) + " failed: " + error}));
        EXPECT_EQ(result.willRetry, 0);
        EXPECT_EQ(mine, left.end());
        // Rolled back locally: the folder is synced again from a full flag check.
        EXPECT_EQ(syncer().syncedFolders(), std::vector<std::string>{folder});
        EXPECT_EQ(visibleUIDs(folder), (std::vector<std::int64_t>{1, 2, 3}));
        // The fake's messages are neither read nor flagged, so after the rollback the local rows
        // must be back to that. Rows that a move had hidden are visible again.
        for (const std::int64_t uid : failure.uids) {
            EXPECT_FALSE(row(folder, uid).seen) << uid;
            EXPECT_FALSE(row(folder, uid).flagged) << uid;
        }
    } else {
        EXPECT_TRUE(result.rolledBack.empty());
        EXPECT_EQ(result.willRetry, 1);
        ASSERT_NE(mine, left.end());
        // The run adds exactly one attempt, so SelectFifth goes from 4 to 5. The error text
        // replaces the "earlier" that failEarlier stored.
        EXPECT_EQ(mine->attempts, failure.earlier + 1);
        EXPECT_EQ(mine->lastError, error);
        EXPECT_TRUE(syncer().syncedFolders().empty());
        // The local effect stays until the change is sent.
        const std::vector<std::int64_t> visible = visibleUIDs(folder);
        for (const std::int64_t uid : failure.uids) {
            const bool shown = std::find(visible.begin(), visible.end(), uid) != visible.end();
            if (failure.action.kind == MailAction::Kind::flag) {
                // Holds because the flag cases that are retried all use flag(true). A retried
                // flag(false) case would need the opposite check.
                EXPECT_TRUE(row(folder, uid).flagged) << uid;
            }
            if (failure.action.kind == MailAction::Kind::archive) {
                EXPECT_FALSE(shown) << uid;
            }
        }
        // Released: a queued move can still be undone.
        if (mine->kind == Kind::move) {
            EXPECT_TRUE(store().cancelChange(*mine->id));
        }
    }
}

// The rows sit on both sides of the limits: 18 and 19 earlier failures for a select and for a lost
// connection, 1 and 2 for a flag command. MoveFirst and MoveLostFirst differ only in the cause,
// yet one is given up at once and the other is kept. Moving a limit in the replay code means
// changing the neighbouring rows together.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ReplayFailure,
    ::testing::Values(
        FailureCase{"SelectFifth", MailAction::flag(true), {1}, "select", 4, false, "", false},
        FailureCase{"SelectNineteenth", MailAction::move("Trash"), {1}, "select", 18, false, "", false},
        FailureCase{
            "SelectTwentieth", MailAction::flag(true), {1}, "select", 19, true, "Flagging 1 message", true},
        FailureCase{"FlagFirst", MailAction::flag(true), {1}, "setFlag", 0, false, "", true},
        FailureCase{"MarkReadSecond", MailAction::markRead(true), {1, 2}, "setFlag", 1, false, "", true},
        FailureCase{"MarkReadThird",
                    MailAction::markRead(true),
                    {2, 1},
                    "setFlag",
                    2,
                    true,
                    "Marking 2 messages read",
                    true},
        FailureCase{
            "UnflagThird", MailAction::flag(false), {3}, "setFlag", 2, true, "Unflagging 1 message", true},
        FailureCase{"MoveFirst",
                    MailAction::archive(),
                    {1, 3},
                    "move",
                    0,
                    true,
                    "Moving 2 messages to Archive",
                    true},
        FailureCase{"DeleteThird",
                    MailAction::deletePermanently(),
                    {1},
                    "expunge",
                    2,
                    true,
                    "Deleting 1 message permanently",
                    true,
                    "Junk"},
        FailureCase{"MoveRefusedFirst",
                    MailAction::archive(),
                    {1},
                    "move",
                    0,
                    true,
                    "Moving 1 message to Archive",
                    true,
                    "INBOX",
                    Cause::refused},
        FailureCase{"FlagRefusedThird",
                    MailAction::flag(true),
                    {1},
                    "setFlag",
                    2,
                    true,
                    "Flagging 1 message",
                    true,
                    "INBOX",
                    Cause::refused},
        // A connection lost under the command counts like a failed select: nothing is given up
        // before the 20th, and the changes behind it wait for the connection.
        FailureCase{"MoveLostFirst",
                    MailAction::archive(),
                    {1, 3},
                    "move",
                    0,
                    false,
                    "",
                    false,
                    "INBOX",
                    Cause::lost},
        FailureCase{"FlagLostThird",
                    MailAction::flag(true),
                    {1},
                    "setFlag",
                    2,
                    false,
                    "",
                    false,
                    "INBOX",
                    Cause::lost},
        FailureCase{"FlagLostNineteenth",
                    MailAction::flag(true),
                    {1},
                    "setFlag",
                    18,
                    false,
                    "",
                    false,
                    "INBOX",
                    Cause::lost},
        FailureCase{"FlagLostTwentieth",
                    MailAction::flag(true),
                    {1},
                    "setFlag",
                    19,
                    true,
                    "Flagging 1 message",
                    true,
                    "INBOX",
                    Cause::lost}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Replay, GivingUpForgetsTheModSequenceAndRestoresServerFlags) {
    // The server has message 1 read; the user marks it unread and the change keeps failing.
    fake().setFlags("INBOX", {1, true, false, false});
    syncer().sync("INBOX");
    ASSERT_TRUE(row("INBOX", 1).seen);
    const UndoTicket ticket = syncer().queueAction(MailAction::markRead(false), "INBOX", {1});
    // Two failures already counted make the next run the third attempt, at which a flag command is
    // given up.
    failEarlier(ticket.changeID, 2);
    ASSERT_FALSE(row("INBOX", 1).seen);
    fake().failNext("setFlag", serverError());
    // Cleared after the sync above, whose own flag reads would otherwise be counted below.
    fake().clearCalls();

    const OutboxResult result = syncer().replayPendingChanges(soon());

    EXPECT_EQ(result.rolledBack,
              std::vector<std::string>{"Marking 1 message unread failed: NO [SERVERBUG] Try again"});
    EXPECT_TRUE(row("INBOX", 1).seen);
    // The rollback has to read all flags. The server's flags haven't changed since the last sync,
    // so a query for changed flags alone would leave out message 1, and it would stay unread
    // locally.
    EXPECT_EQ(fake().calls("flagsInUIDRange").size(), 1u);
    EXPECT_TRUE(fake().calls("changedFlagsInUIDRange").empty());
}

TEST_F(Replay, TwoChangesGivenUpInOneFolderResyncItOnce) {
    syncer().queueAction(MailAction::archive(), "INBOX", {1}, 0);
    syncer().queueAction(MailAction::trash(), "INBOX", {2}, 0);
    // A move is given up at its first failure, so one run is enough to give up both. The error has
    // to last, since failNext would let the second move through.
    fake().failAlways("move", serverError());

    const OutboxResult result = syncer().replayPendingChanges(soon());

    EXPECT_EQ(result.rolledBack.size(), 2u);
    EXPECT_EQ(result.rolledBack[1], "Moving 1 message to Trash failed: NO [SERVERBUG] Try again");
    // Two rollbacks but one entry: the sync again is done per folder, not per change.
    EXPECT_EQ(syncer().syncedFolders(), std::vector<std::string>{"INBOX"});
    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(Replay, AFailingResyncIsIgnored) {
    syncer().queueAction(MailAction::archive(), "INBOX", {1}, 0);
    fake().failNext("move", serverError());
    // Hits the flag read of the sync that follows the rollback, not the replay itself. The run
    // still returns normally and reports the one failed move.
    fake().failNext("flagsInUIDRange", serverError());

    const OutboxResult result = syncer().replayPendingChanges(soon());

    EXPECT_EQ(result.rolledBack,
              std::vector<std::string>{"Moving 1 message to Archive failed: NO [SERVERBUG] Try again"});
    // RecordingSyncer notes the folder before it does the work, so the entry shows that the sync
    // was started, not that it succeeded.
    EXPECT_EQ(syncer().syncedFolders(), std::vector<std::string>{"INBOX"});
    EXPECT_EQ(fake().calls("flagsInUIDRange").size(), 1u);
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(Replay, AMoveWithoutTargetIsSentWithAnEmptyName) {
    // Put straight into the store, past queueAction, to get a move whose target is nullopt.
    store().enqueueChange(PendingChange(account, "INBOX", Kind::move, {2}, std::nullopt, currentTimestamp()));

    const OutboxResult result = syncer().replayPendingChanges(soon());

    // The trailing space is the empty target name. The command is still sent, and the server's
    // error then settles the change.
    EXPECT_EQ(fake().calls("move"), std::vector<std::string>{"move 2 "});
    ASSERT_EQ(result.rolledBack.size(), 1u);
    // Compares the start of the line only, because the error text after the colon is the fake's
    // own. The question mark takes the place of the target name.
    EXPECT_EQ(result.rolledBack[0].rfind("Moving 1 message to ? failed: ", 0), 0u) << result.rolledBack[0];
}

TEST_F(Replay, ARenumberedFolderDropsItsChangesWithTheirLine) {
    syncer().queueAction(MailAction::flag(true), "INBOX", {1});
    syncer().queueAction(MailAction::markRead(true), "INBOX", {2, 3});
    syncer().queueAction(MailAction::flag(true), "Archive", {4});
    // The queued UIDs belong to the old numbering. Under the new one they could name other
    // messages, so both INBOX changes are dropped unsent.
    fake().setUIDValidity("INBOX", 8);

    const OutboxResult result = syncer().replayPendingChanges(soon());

    // The 1 is the Archive change, which is sent as usual. Two INBOX changes are dropped but the
    // folder gets a single line, worded after the first of them.
    EXPECT_EQ(result,
              (OutboxResult{1, {"Flagging 1 message was not applied: the server reorganised INBOX."}, 0}));
    EXPECT_TRUE(fake().calls("setFlag seen").empty());
    EXPECT_TRUE(queued().empty());
    // INBOX is synced from scratch: the new numbering, no local state left from before.
    EXPECT_EQ(syncer().syncedFolders(), std::vector<std::string>{"INBOX"});
    EXPECT_EQ(store().fetchFolder(account, "INBOX")->uidValidity, 8);
    EXPECT_FALSE(row("INBOX", 1).flagged);
    EXPECT_FALSE(row("INBOX", 2).seen);
}

TEST_F(Replay, AMoveUndoneWhileTheRunWaitsIsSkipped) {
    syncer().queueAction(MailAction::flag(true), "INBOX", {1});
    const UndoTicket move = syncer().queueAction(MailAction::archive(), "INBOX", {2}, 0);
    // Stops the run inside the flag command, with the move still waiting behind it. This fixes the
    // order of the two threads without sleeping.
    const auto gate = fake().holdNext("setFlag");

    OutboxResult result;
    std::thread run([&] { result = syncer().replayPendingChanges(soon()); });
    gate->waitUntilEntered();
    // The undo must work while the run holds the session. If it waited for the session, the test
    // would hang, since the gate opens only afterwards.
    const bool undone = syncer().undo(move);
    gate->open();
    // The result is written by the other thread without a lock, so it may be read only after the
    // join. A fatal assertion before this line would leave the test with a joinable thread and end
    // the process.
    run.join();

    EXPECT_TRUE(undone);
    // The undone move counts neither as sent nor as rolled back nor as left to retry.
    EXPECT_EQ(result, (OutboxResult{1, {}, 0}));
    EXPECT_TRUE(fake().calls("move").empty());
    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(Replay, ACancelledSelectReleasesTheChange) {
    const UndoTicket move = syncer().queueAction(MailAction::archive(), "INBOX", {2}, 0);
    fake().failNext("select", std::make_exception_ptr(CancellationError()));

    EXPECT_THROW(syncer().replayPendingChanges(soon()), CancellationError);

    EXPECT_FALSE(syncer().isSessionBusy());
    ASSERT_EQ(queued().size(), 1u);
    // Cancelling isn't a failed attempt. Nothing had been sent for the move yet, so its claim is
    // dropped and the undo below succeeds.
    EXPECT_EQ(queued().front().attempts, 0);
    EXPECT_TRUE(syncer().undo(move));
}

TEST_F(Replay, ACancelledCommandKeepsTheClaimAndIsSentByTheNextRun) {
    const UndoTicket move = syncer().queueAction(MailAction::archive(), "INBOX", {2}, 0);
    fake().failNext("move", std::make_exception_ptr(CancellationError()));

    EXPECT_THROW(syncer().replayPendingChanges(soon()), CancellationError);

    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_TRUE(syncer().syncedFolders().empty());
    // The cancelled command may already have reached the server, so the change stays claimed and
    // can't be undone. The next run sends it again in spite of the claim.
    EXPECT_FALSE(syncer().undo(move));
    EXPECT_EQ(syncer().replayPendingChanges(soon()), (OutboxResult{1, {}, 0}));
    EXPECT_EQ(fake().folder("Archive").messages.size(), 1u);
}

TEST_F(Replay, AChangeQueuedByAKilledProcessIsReplayedOnce) {
    // The child opens the same database file through a store of its own, because an SQLite
    // connection must not be used across a fork.
    const std::string path = (folder_ / "mail.sqlite").string();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Another process queues an action and dies before any replay.
        auto store = std::make_shared<MailStore>(path, syncerTestKey());
        store->enqueueChange(
            PendingChange(account, "INBOX", Kind::markSeen, {1, 2}, std::nullopt, currentTimestamp()));
        // SIGKILL can't be caught, so no destructor or exit handler runs, just as in a real crash.
        // The _exit below keeps the child from returning into the test runner should the signal
        // not end it.
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells the intended death by signal from an ordinary exit of the child.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The local effect is saved together with the queued change, so this process sees it before
    // anything is sent.
    EXPECT_TRUE(row("INBOX", 1).seen);
    EXPECT_EQ(syncer().replayPendingChanges(soon()), (OutboxResult{1, {}, 0}));
    EXPECT_EQ(syncer().replayPendingChanges(soon()), (OutboxResult{0, {}, 0}));
    // Covers both runs: the first one sent the change and removed it, and the second found
    // nothing.
    EXPECT_EQ(fake().calls("setFlag"), std::vector<std::string>{"setFlag seen on 1,2"});
    EXPECT_TRUE(serverHeaderOf("INBOX", 2).seen);
}

TEST_F(Replay, AClaimLeftByAKilledRunIsSentByTheNextRun) {
    const std::string path = (folder_ / "mail.sqlite").string();
    syncer().queueAction(MailAction::archive(), "INBOX", {3}, 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The dying process had claimed the change and was about to send it.
        auto store = std::make_shared<MailStore>(path, syncerTestKey());
        // Claims the change without sending it. The parent queued it before the fork, so it is the
        // front of the queue here.
        store->claimChange(store->fetchPendingChanges(account).front());
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The claim died with its owner, but the next run takes the change over. Were claimed changes
    // skipped, this one would stay queued for good.
    EXPECT_EQ(syncer().replayPendingChanges(soon()), (OutboxResult{1, {}, 0}));
    EXPECT_EQ(fake().calls("move"), std::vector<std::string>{"move 3 Archive"});
    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(queued().empty());
}

} // namespace
} // namespace tolvex::test
