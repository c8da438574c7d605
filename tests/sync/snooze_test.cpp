// Snoozing over the fake server: the refusals, creating the snooze folder (also when it already exists
// or lives under the personal namespace), undo, and waking messages back unread.
#include "store/mail_store.h"
#include "sync/action_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Helpers over an inbox that starts with messages 1, 2 and 3. A snooze first writes only locally,
// a record and a pending move; the server sees the move when the pending changes are replayed.
class Snooze : public ActionFixture {
protected:
    // Keeps the order of `uids`, which later shows up in the undo ticket.
    std::vector<StoredMessage> rows(const std::vector<std::int64_t>& uids,
                                    const std::string& folder = "INBOX") {
        std::vector<StoredMessage> found;
        for (const std::int64_t uid : uids)
            found.push_back(row(folder, uid));
        return found;
    }

    // Snoozes, lets the undo window pass and replays the move, as the application does.
    UndoTicket snoozeAndReplay(const std::vector<std::int64_t>& uids, Timestamp until,
                               const std::string& folder = "INBOX") {
        // The undo window is 0 and the replay is given a time just past now, so the move is
        // already due.
        const UndoTicket ticket = syncer().snooze(folder, rows(uids, folder), until, 0);
        const OutboxResult replayed = syncer().replayPendingChanges(later(currentTimestamp(), 1));
        // One change is sent however many messages it covers: a snooze of {1, 2} counts as 1.
        EXPECT_EQ(replayed.sent, 1);
        return ticket;
    }

    // Sorted, so that expectations do not depend on the order in which the store returns records.
    std::vector<std::string> snoozedIDs() {
        std::vector<std::string> ids;
        for (const SnoozeRecord& record : store().fetchSnoozes(account))
            ids.push_back(record.messageID);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Fixed once per test, so snoozing and waking can use exactly the same instant.
    const Timestamp until = later(currentTimestamp(), 3600);
};

TEST_F(Snooze, RefusalsComeBeforeAnythingIsWritten) {
    StoredMessage withoutID = row("INBOX", 2);
    // An absent Message-ID and an empty one are different cases: the first is refused, the second
    // accepted.
    withoutID.messageID.reset();
    StoredMessage emptyID = row("INBOX", 3);
    emptyID.messageID = "";

    // Turns the outcome into text, "accepted" when nothing is thrown. Errors other than
    // SnoozeError pass through and fail the test.
    const auto text = [&](const std::string& folder, const std::vector<StoredMessage>& messages) {
        try {
            syncer().snooze(folder, messages, until, 5);
        } catch (const AccountSyncer::SnoozeError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    const std::string noID = "This message has no Message-ID, so it could not be found again to wake it.";
    EXPECT_EQ(text("Snoozed", rows({1})), "Already in Snoozed.");
    // An empty selection is refused with the same text as a message without an ID.
    EXPECT_EQ(text("INBOX", {}), noID);
    // One message without an ID refuses the whole batch, including the valid message 1.
    EXPECT_EQ(text("INBOX", {row("INBOX", 1), withoutID}), noID);
    // These three checks have to stand before the accepted snooze below, which does write.
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(snoozedIDs().empty());
    EXPECT_TRUE(store().fetchPendingChanges(account).empty());
    // An empty Message-ID still counts as one.
    EXPECT_EQ(text("INBOX", {emptyID}), "accepted");
}

TEST_F(Snooze, TheFirstSnoozeCreatesTheFolderAndLaterOnesDoNot) {
    const UndoTicket ticket = syncer().snooze("INBOX", rows({2, 1}), until, 5);

    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"createFolder Snoozed", "listFolders"}));
    EXPECT_TRUE(store().fetchFolder(account, "Snoozed"));
    // The change ID is assigned at run time, so it is compared with itself; the check is on the
    // other fields, including the UID order {2, 1} as passed in.
    EXPECT_EQ(ticket, (UndoTicket{ticket.changeID, PendingChange::Kind::move, account, "INBOX", {2, 1}}));
    const std::vector<PendingChange> changes = store().fetchPendingChanges(account);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].target, "Snoozed");
    // Messages 1 and 2 leave the visible list at once, although their move is only pending.
    EXPECT_EQ(visibleUIDs("INBOX"), std::vector<std::int64_t>{3});
    EXPECT_EQ(snoozedIDs(), (std::vector<std::string>{"<m1@example.org>", "<m2@example.org>"}));

    // Cleared so that the next check sees only the calls of the second snooze.
    fake().clearCalls();
    syncer().snooze("INBOX", rows({3}), later(until, 60), 5);
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(Snooze, AFolderThatAlreadyExistsOnTheServerIsListedAndUsed) {
    fake().addFolder({"Snoozed", std::nullopt, true}, 9);
    // The server has the folder but the store does not know it yet. The create fails, the listing
    // that follows finds the folder, and the snooze goes on.
    fake().failNext("createFolder",
                    std::make_exception_ptr(std::runtime_error("NO [ALREADYEXISTS] Mailbox already exists")));

    syncer().snooze("INBOX", rows({1}), until, 0);

    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"createFolder Snoozed", "listFolders"}));
    EXPECT_EQ(store().fetchPendingChanges(account).at(0).target, "Snoozed");
}

// The counterpart of the test above: here the listing does not show the folder either, so the
// create error reaches the caller, with no record or pending move left and the session free.
TEST_F(Snooze, ACreateFailureForAFolderTheServerDoesNotListEndsTheSnooze) {
    fake().failNext("createFolder", std::make_exception_ptr(std::runtime_error("NO Permission denied")));

    EXPECT_THROW(syncer().snooze("INBOX", rows({1}), until, 0), std::runtime_error);

    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_TRUE(snoozedIDs().empty());
    EXPECT_TRUE(store().fetchPendingChanges(account).empty());
}

TEST_F(Snooze, AFolderUnderThePersonalNamespaceIsFoundOnceAndUsedThroughout) {
    // The server files new folders below INBOX.
    fake().addFolder({"INBOX.Snoozed", std::nullopt, true}, 9);
    fake().failNext("createFolder", std::make_exception_ptr(std::runtime_error("NO [ALREADYEXISTS] exists")));

    snoozeAndReplay({1}, until);
    EXPECT_EQ(fake().calls("move"), std::vector<std::string>{"move 1 INBOX.Snoozed"});
    // The name found on the server replaces the plain "Snoozed" from here on.
    EXPECT_EQ(syncer().snoozedFolderName(), "INBOX.Snoozed");

    fake().clearCalls();
    syncer().snooze("INBOX", rows({2}), until, 5);
    // The name is remembered, so the second snooze does not try to create the folder again.
    EXPECT_TRUE(fake().calls("createFolder").empty());
    EXPECT_THROW(syncer().snooze("INBOX.Snoozed", {}, until, 5), AccountSyncer::SnoozeError);

    // Both records are due, but only message 1 was moved on the server; the move of message 2 was
    // never replayed. So one message is woken, and the inbox holds all three again.
    EXPECT_EQ(syncer().wakeDueSnoozes(later(until, 1)), 1);
    EXPECT_EQ(fake().folder("INBOX").messages.size(), 3u);
    EXPECT_TRUE(fake().folder("INBOX.Snoozed").messages.empty());
}

TEST_F(Snooze, UndoWithinTheWindowCancelsTheMoveAndForgetsTheRecords) {
    const UndoTicket ticket = syncer().snooze("INBOX", rows({1, 2}), until, 5);
    fake().clearCalls();

    // The Message-IDs are passed beside the ticket, which carries UIDs only; they name the snooze
    // records to forget.
    EXPECT_TRUE(syncer().undoSnooze(ticket, {"<m1@example.org>", "<m2@example.org>"}));

    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_TRUE(snoozedIDs().empty());
    // The replay time lies past the undo window of 5, so an empty result means the move was
    // cancelled and not merely held back.
    EXPECT_EQ(syncer().replayPendingChanges(later(currentTimestamp(), 10)), (OutboxResult{0, {}, 0}));
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(fake().folder("Snoozed").messages.empty());
}

// Once the move has been sent, undo returns false and keeps the record, so the message can still
// be woken.
TEST_F(Snooze, UndoAfterTheReplayIsTooLate) {
    const UndoTicket ticket = snoozeAndReplay({1}, until);

    EXPECT_FALSE(syncer().undoSnooze(ticket, {"<m1@example.org>"}));
    EXPECT_EQ(snoozedIDs(), std::vector<std::string>{"<m1@example.org>"});
}

TEST_F(Snooze, WakingMovesDueMessagesBackUnread) {
    fake().setFlags("INBOX", {1, true, false, false});
    syncer().sync("INBOX");
    snoozeAndReplay({1, 2}, until);
    // Due 86400 after the other two, so it has to stay behind when they wake.
    snoozeAndReplay({3}, later(until, 86400));
    fake().clearCalls();

    // Just before the due time nothing wakes, and the server is not contacted at all.
    EXPECT_EQ(syncer().wakeDueSnoozes(later(until, -1)), 0);
    EXPECT_TRUE(fake().calls().empty());

    // The due time itself counts as due.
    EXPECT_EQ(syncer().wakeDueSnoozes(until), 2);

    const FakeIMAPSession::Folder inbox = fake().folder("INBOX");
    ASSERT_EQ(inbox.messages.size(), 2u);
    for (const auto& [uid, message] : inbox.messages)
        EXPECT_FALSE(message.header.seen) << *message.header.messageID;
    // Two messages wake with one flag call and one move call: the work is done per batch, not per
    // message.
    EXPECT_EQ(fake().calls("setFlag").size(), 1u);
    EXPECT_EQ(fake().calls("move").size(), 1u);
    EXPECT_EQ(snoozedIDs(), std::vector<std::string>{"<m3@example.org>"});
    // The lists show the messages back in the inbox and only message 3 left in Snoozed.
    EXPECT_EQ(store().fetchMessages(account, "INBOX", 10).size(), 2u);
    EXPECT_EQ(store().fetchMessages(account, "Snoozed", 10).size(), 1u);
}

TEST_F(Snooze, WakingFallsBackToTheInboxAndDropsMessagesNoLongerSnoozed) {
    fake().addFolder({"Projects", std::nullopt, true}, 11);
    fake().addMessage("Projects", serverHeader(21));
    fake().addMessage("Projects", serverHeader(22));
    syncer().refreshFolders();
    syncer().sync("Projects");
    snoozeAndReplay({21, 22}, until, "Projects");
    // Brings the moved messages into the store under the UIDs they have in Snoozed.
    syncer().sync("Snoozed");
    // The user deleted one message from Snoozed, and the folder it came from went away.
    const std::uint32_t deleted = fake().folder("Snoozed").messages.begin()->first;
    fake().removeMessage("Snoozed", deleted);
    fake().removeFolder("Projects");
    // Lets the store learn that Projects is gone, which is what makes the wake choose the inbox.
    syncer().refreshFolders();

    // Two records are due but only one message is still in Snoozed, so the count is 1. It joins
    // the three inbox messages, making 4, and the record of the deleted message goes too.
    EXPECT_EQ(syncer().wakeDueSnoozes(until), 1);

    EXPECT_EQ(fake().folder("INBOX").messages.size(), 4u);
    EXPECT_TRUE(snoozedIDs().empty());
}

TEST_F(Snooze, WakingWithoutASnoozedFolderDropsTheRecords) {
    // Saved straight to the store, because a real snooze would have created the folder.
    store().saveSnoozes({SnoozeRecord{account, "<m1@example.org>", "INBOX", until, currentTimestamp()}});

    // With no folder to search, the wake returns 0 without a server call and drops the record,
    // which would otherwise come due on each later wake.
    EXPECT_EQ(syncer().wakeDueSnoozes(until), 0);

    EXPECT_TRUE(snoozedIDs().empty());
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(Snooze, AFailedMoveBackKeepsTheRecordsForTheNextWake) {
    snoozeAndReplay({1}, until);
    fake().failNext("move", std::make_exception_ptr(std::runtime_error("NO Server busy")));

    // The record must outlive the failed move: without it the next wake would not know that the
    // message is due.
    EXPECT_THROW(syncer().wakeDueSnoozes(until), std::runtime_error);
    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_EQ(snoozedIDs(), std::vector<std::string>{"<m1@example.org>"});

    // failNext affected one call only, so the same wake now succeeds and removes the record.
    EXPECT_EQ(syncer().wakeDueSnoozes(until), 1);
    EXPECT_TRUE(snoozedIDs().empty());
}

} // namespace
} // namespace tolvex::test
