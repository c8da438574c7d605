// Queueing mail actions local-first and taking them back: the checks and their texts, the change each
// action becomes, and undo before and after a replay.
#include "store/mail_store.h"
#include "sync/action_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

using Kind = PendingChange::Kind;

// The tests count on the fixture starting with messages 1, 2 and 3 visible in INBOX, and on the
// queue being listed in the order in which actions were queued, since they pick changes by index.
class MailActions : public ActionFixture {
protected:
    std::vector<PendingChange> queued() { return store().fetchPendingChanges(account); }

    // The error a refused action throws; fails the test when the action is accepted.
    AccountSyncer::ActionError refusal(const MailAction& action, const std::string& folder,
                                       std::vector<std::int64_t> uids = {1}) {
        // Catching just ActionError means that any other exception leaves the helper and fails the
        // test, instead of passing for a refusal.
        try {
            syncer().queueAction(action, folder, uids);
        } catch (const AccountSyncer::ActionError& error) {
            return error;
        }
        // FAIL() returns without a value and so cannot be used in a function that has a result.
        // The failure is recorded here, and the error returned next merely satisfies the
        // signature.
        ADD_FAILURE() << "the action was accepted";
        return AccountSyncer::ActionError::nothingSelected();
    }
};

TEST_F(MailActions, RefusalsCarryTheirTextsAndWriteNothing) {
    // "Hidden" has the archive role but is not selectable. It can neither be a move target nor
    // take the place of the real Archive folder when the role is looked up.
    store().saveFolders(
        {storedFolder(account, "Projects"), storedFolder(account, "Hidden", "archive", false)});
    struct Case {
        MailAction action;
        const char* folder;
        std::vector<std::int64_t> uids;
        const char* text;
    };
    // Some rows fix the order of the checks. An empty selection is reported before the wrong
    // folder for a permanent delete, and moving from "Gone" to "Gone" reports the missing folder,
    // not "Already in". Folder names other than INBOX are compared with case, so "archive" does
    // not find "Archive".
    const Case cases[] = {
        {MailAction::markRead(true), "INBOX", {}, "No messages selected."},
        {MailAction::deletePermanently(), "INBOX", {}, "No messages selected."},
        {MailAction::move("INBOX"), "INBOX", {1}, "Already in INBOX."},
        {MailAction::move("archive"), "INBOX", {1}, "This account has no folder named archive."},
        {MailAction::move("Hidden"), "INBOX", {1}, "This account has no folder named Hidden."},
        {MailAction::move("Gone"), "Gone", {1}, "This account has no folder named Gone."},
        {MailAction::archive(), "Archive", {1}, "Already in Archive."},
        {MailAction::trash(), "Trash", {1}, "Already in Trash."},
        {MailAction::deletePermanently(),
         "INBOX",
         {1},
         "Messages can only be deleted permanently from Trash or Junk."},
        {MailAction::deletePermanently(),
         "Projects",
         {1},
         "Messages can only be deleted permanently from Trash or Junk."},
        {MailAction::deletePermanently(),
         "Nowhere",
         {1},
         "Messages can only be deleted permanently from Trash or Junk."},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::string(entry.folder) + ": " + entry.text);
        EXPECT_STREQ(refusal(entry.action, entry.folder, entry.uids).what(), entry.text);
    }
    // The checks run before any write: after all refusals there is no queued change and no hidden
    // row.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(refusal(MailAction::move("INBOX"), "INBOX"),
              AccountSyncer::ActionError::alreadyInFolder("INBOX"));
}

TEST_F(MailActions, ArchiveAndTrashFindTheirFolderByRole) {
    MailStore& db = store();
    // Only an all-mail folder, and two trash folders: the first by name wins; unselectable ones never do.
    db.pruneFolders(account, {"INBOX", "Junk"});
    // Pruning has left INBOX and Junk, so these are the remaining candidates. With no selectable
    // archive folder, the one with the "all" role serves as the archive target.
    db.saveFolders({storedFolder(account, "All Mail", "all"), storedFolder(account, "Bin", "trash"),
                    storedFolder(account, "Deleted", "trash"),
                    storedFolder(account, "Arch", "archive", false)});

    const UndoTicket archived = syncer().queueAction(MailAction::archive(), "INBOX", {1});
    const UndoTicket trashed = syncer().queueAction(MailAction::trash(), "INBOX", {2});

    EXPECT_EQ(queued().at(0).target, "All Mail");
    EXPECT_EQ(queued().at(1).target, "Bin");
    // The refusal names the folder that the role led to, "All Mail", and not the role.
    EXPECT_EQ(refusal(MailAction::archive(), "All Mail"),
              AccountSyncer::ActionError::alreadyInFolder("All Mail"));
    // Archive and trash have no change kind of their own. Both are queued as moves with the target
    // already resolved, so a replay does not depend on a later role lookup.
    EXPECT_EQ(archived.kind, Kind::move);
    EXPECT_EQ(trashed.kind, Kind::move);

    // "Arch" survives this pruning but is not selectable, so both lookups come up empty and each
    // gives its own text.
    db.pruneFolders(account, {"INBOX", "Arch"});
    EXPECT_STREQ(refusal(MailAction::archive(), "INBOX").what(), "This account has no Archive folder.");
    EXPECT_STREQ(refusal(MailAction::trash(), "INBOX").what(), "This account has no Trash folder.");
}

TEST_F(MailActions, EachActionBecomesOneChangeAppliedAtOnce) {
    // The two clock readings enclose the calls, which lets the due times be checked as ranges
    // without a fixed clock.
    const Timestamp before = currentTimestamp();
    const UndoTicket read = syncer().queueAction(MailAction::markRead(true), "INBOX", {3, 1});
    const UndoTicket flagged = syncer().queueAction(MailAction::flag(true), "INBOX", {2});
    const UndoTicket moved = syncer().queueAction(MailAction::move("Archive"), "INBOX", {2, 3}, 10);
    const UndoTicket deleted = syncer().queueAction(MailAction::deletePermanently(), "Junk", {7});
    const Timestamp after = currentTimestamp();

    EXPECT_EQ(read, (UndoTicket{read.changeID, Kind::markSeen, account, "INBOX", {3, 1}}));
    EXPECT_EQ(deleted.kind, Kind::expunge);
    const std::vector<PendingChange> changes = queued();
    ASSERT_EQ(changes.size(), 4u);
    // The change keeps its UIDs as an ascending, comma-separated list, so the selection {3, 1} is
    // stored as "1,3".
    EXPECT_EQ(changes[0].uidList, "1,3");
    EXPECT_EQ(changes[0].id, read.changeID);
    EXPECT_EQ(changes[1].kind, Kind::flag);
    EXPECT_EQ(changes[2].target, "Archive");
    EXPECT_EQ(changes[2].id, moved.changeID);
    EXPECT_EQ(changes[3].kind, Kind::expunge);
    // Flags and permanent deletes are due at once, moves after the undo delay (kept to the millisecond).
    const auto ms = std::chrono::milliseconds(1);
    // A stored time cut to the millisecond may lie just below the reading taken before the call,
    // hence the slack on the lower bounds. Cutting cannot raise a time, so the upper bounds need
    // none.
    EXPECT_GE(changes[1].notBefore + ms, before);
    EXPECT_LE(changes[1].notBefore, after);
    EXPECT_LE(changes[3].notBefore, after);
    EXPECT_GE(changes[2].notBefore + ms, later(before, 10));
    EXPECT_LE(changes[2].notBefore, later(after, 10));

    // The store shows the result before any replay. The moved messages 2 and 3 leave the visible
    // list, yet their rows can still be read with their flags, and the server has not been called.
    EXPECT_TRUE(row("INBOX", 1).seen);
    EXPECT_TRUE(row("INBOX", 3).seen);
    EXPECT_TRUE(row("INBOX", 2).flagged);
    EXPECT_EQ(visibleUIDs("INBOX"), std::vector<std::int64_t>{1});
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(MailActions, UndoOfAFlagChangeQueuesItsReversal) {
    // Message 1 was read already; undoing "mark read" leaves every message of the ticket unread.
    fake().setFlags("INBOX", {1, true, false, false});
    // Brings the read state of message 1 into the store first, so that the action meets one read
    // and one unread message.
    syncer().sync("INBOX");
    const UndoTicket ticket = syncer().queueAction(MailAction::markRead(true), "INBOX", {1, 2});

    EXPECT_TRUE(syncer().undo(ticket));

    EXPECT_FALSE(row("INBOX", 1).seen);
    EXPECT_FALSE(row("INBOX", 2).seen);
    // Undoing a flag change does not take the first change out of the queue. It adds the opposite
    // one behind it, for the same UIDs.
    const std::vector<PendingChange> changes = queued();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, Kind::markUnseen);
    EXPECT_EQ(changes[1].uidList, "1,2");
    // Both reach the server, in the order they were queued.
    fake().clearCalls();
    // The replay time lies just past now, so both changes are due. The count is of changes, not
    // messages: two changes over two messages give 2.
    EXPECT_EQ(syncer().replayPendingChanges(later(currentTimestamp(), 1)).sent, 2);
    EXPECT_EQ(fake().calls("setFlag"),
              (std::vector<std::string>{"setFlag seen on 1,2", "setFlag seen off 1,2"}));
    EXPECT_FALSE(fake().folder("INBOX").messages.at(1).header.seen);
}

TEST_F(MailActions, UndoWithinTheWindowLeavesTheServerUntouched) {
    const UndoTicket ticket = syncer().queueAction(MailAction::archive(), "INBOX", {1, 2}, 5);
    ASSERT_EQ(visibleUIDs("INBOX"), std::vector<std::int64_t>{3});

    EXPECT_TRUE(syncer().undo(ticket));
    // The first undo removed the queued move, so the same ticket finds nothing to take back the
    // second time.
    EXPECT_FALSE(syncer().undo(ticket));

    EXPECT_EQ(visibleUIDs("INBOX"), (std::vector<std::int64_t>{1, 2, 3}));
    // The replay runs at 10, past the undo delay of 5. A move still in the queue would be due and
    // sent, so the empty result shows that it was removed and not just waiting.
    EXPECT_EQ(syncer().replayPendingChanges(later(currentTimestamp(), 10)), (OutboxResult{0, {}, 0}));
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_EQ(fake().folder("INBOX").messages.size(), 3u);
    EXPECT_TRUE(fake().folder("Archive").messages.empty());
}

TEST_F(MailActions, NoUndoAfterTheReplayOrOfAPermanentDelete) {
    // A delay of 0 makes the move due at once, so one replay sends it together with the permanent
    // delete.
    const UndoTicket moved = syncer().queueAction(MailAction::trash(), "INBOX", {1}, 0);
    const UndoTicket deleted = syncer().queueAction(MailAction::deletePermanently(), "Junk", {4});
    ASSERT_EQ(syncer().replayPendingChanges(later(currentTimestamp(), 1)).sent, 2);

    // Once a change has been sent, undo answers false and queues no reverse move. Message 1
    // therefore stays in Trash on the server.
    EXPECT_FALSE(syncer().undo(moved));
    EXPECT_FALSE(syncer().undo(deleted));
    EXPECT_EQ(fake().folder("Trash").messages.size(), 1u);
}

} // namespace
} // namespace tolvex::test
