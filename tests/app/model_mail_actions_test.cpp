// Actions on the selected rows: what they apply to, the label and the next row, when their commit runs,
// and the Delete command.
#include "app/actions_fixture.h"

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;

using MailActions = ActionsFixture;

// Neither half needs stored mail: makeUndoLabel is called on the class with just an action and a
// count, and the undo window is read from the defaults through a model that is not started here.
TEST(MailActionLabels, LabelsCountRowsAndTheUndoWindowFallsBackToTenSeconds) {
    struct Case {
        MailAction action;
        std::size_t count;
        const char* label;
    };
    // A count of 1 gives a label without a number. The other counts in the table, 0 included, give
    // the number with the plural, so archiving nothing reads "Archived 0 messages".
    const std::vector<Case> cases = {
        {MailAction::markRead(true), 1, "Marked as read"},
        {MailAction::markRead(false), 3, "Marked 3 messages as unread"},
        {MailAction::flag(true), 3, "Flagged 3 messages"},
        {MailAction::flag(false), 1, "Unflagged"},
        {MailAction::move("Projects"), 2, "Moved 2 messages to Projects"},
        {MailAction::archive(), 1, "Archived"},
        {MailAction::archive(), 0, "Archived 0 messages"},
        {MailAction::trash(), 4, "Moved 4 messages to Trash"},
        {MailAction::deletePermanently(), 1, "Deleted permanently"},
        {MailAction::deletePermanently(), 2, "Deleted 2 messages permanently"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(AppModel::makeUndoLabel(test.action, test.count), test.label);
    }

    ModelFixture fixture;
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->undoWindowSeconds(), 10);
    // Settings from 5 to 300 are taken as they are, both ends included and fractions kept. 4 and
    // 301 lie outside and give the default 10, not the nearest bound. One model sees all five
    // settings, so the window has to be read on each call and must not be cached.
    for (const auto& [setting, seconds] :
         std::vector<std::pair<double, double>>{{4, 10}, {301, 10}, {5, 5}, {300, 300}, {30.5, 30.5}}) {
        fixture.defaults.set("undoWindowSeconds", setting);
        EXPECT_EQ(model->undoWindowSeconds(), seconds) << setting;
    }
}

TEST_F(MailActions, TheNextRowIsBelowTheRemovedBlockElseAboveIt) {
    // Listed newest first: Mail 5, Mail 4, Mail 3, Mail 2, Mail 1.
    struct Case {
        std::vector<const char*> selected;
        std::optional<const char*> next;
    };
    // The selected rows need not be adjacent. With Mail 4 and Mail 2 selected the answer is Mail
    // 1, below the lowest selected row, although Mail 3 between them stays. Only when nothing is
    // left below, as for Mail 2 and Mail 1, does the row above count, which is Mail 3.
    const std::vector<Case> cases = {
        {{"Mail 5"}, "Mail 4"},
        {{"Mail 4", "Mail 2"}, "Mail 1"},
        {{"Mail 1"}, "Mail 2"},
        {{"Mail 2", "Mail 1"}, "Mail 3"},
        {{"Mail 5", "Mail 4", "Mail 3", "Mail 2", "Mail 1"}, std::nullopt},
    };
    for (const Case& test : cases) {
        std::vector<StoredMessage> selected;
        for (const char* subject : test.selected) {
            // The number after the five characters of "Mail " is also the UID, so "Mail 4" fetches
            // UID 4. The result is dereferenced without a check, so a subject in the table must
            // belong to a stored message.
            selected.push_back(
                *store->fetchMessageByUID(alice, "INBOX", std::stoi(std::string(subject).substr(5))));
        }
        const std::optional<std::int64_t> next = model->nextSelectionAfterRemoval(selected);
        // Naming the optional type in the first branch gives the conditional one type for both
        // branches, since a row id and nullopt have none in common.
        EXPECT_EQ(next, test.next ? std::optional<std::int64_t>(idOf(*test.next)) : std::nullopt)
            << test.selected.front();
    }
}

TEST_F(MailActions, AnArchiveIsCommittedAfterTheUndoWindowAndHalfASecond) {
    select({"Mail 1"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // Opening the next row marked it read, and that went out at once.
    const int replaysBefore = replays(alice);
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Archived");
    // The list loses the row and the selection moves on as soon as the loop is idle, long before
    // the commit that is timed below.
    EXPECT_EQ(model->messages->size(), 4u);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 2"});

    // The default window of 10 seconds plus half a second puts the commit at 10.5 seconds. At 10.4
    // nothing more has been replayed; the next 200 ms reach 10.6, and exactly one replay has been
    // added.
    loop.advance(milliseconds(10'400));
    EXPECT_EQ(replays(alice), replaysBefore);
    loop.advance(milliseconds(200));
    EXPECT_EQ(replays(alice), replaysBefore + 1);
    EXPECT_EQ(server->calls("move").size(), 1u);
    EXPECT_EQ(server->folder("Archive").messages.size(), 1u);
}

TEST_F(MailActions, ARowChosenWhileAnArchiveOrItsUndoRunsKeepsTheSelection) {
    // Keys typed ahead of the work they start: the archive and its undo finish after the user moved on,
    // and the next key acts on the row the user chose.
    select({"Mail 5"});
    model->perform(MailAction::archive());
    // The loop has not run since perform, so the archive finishes under a selection other than the
    // one it started with. It must not move that selection to Mail 4, the row below the archived
    // one.
    select({"Mail 1"});
    loop.runUntilIdle();
    EXPECT_EQ(model->messages->size(), 4u);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 1"});

    model->undo();
    // Left alone, the undo would select the restored Mail 5, as the end of this test shows. A
    // choice made before it finishes wins.
    select({"Mail 3"});
    loop.runUntilIdle();
    EXPECT_EQ(model->messages->size(), 5u);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 3"});

    // An undo asked before the archive landed takes that archive back, not the offer still shown.
    select({"Mail 4"});
    model->perform(MailAction::flag(true));
    loop.runUntilIdle();
    ASSERT_EQ(model->undoOffer.get()->label, "Flagged");
    select({"Mail 2"});
    model->perform(MailAction::archive());
    // The offer on show is still the one for flagging Mail 4, because the archive of Mail 2 has
    // not run yet. Taking back the shown offer would clear the flag on UID 4 and let the archive
    // go through, so the flag, the five rows and the status text are checked together.
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->messages->size(), 5u);
    EXPECT_TRUE(store->fetchMessageByUID(alice, "INBOX", 4)->flagged);
    EXPECT_EQ(model->status.get(), "Undone: archived");
    // 11 seconds is past the 10.5 at which an archive is committed. The calls have not been
    // cleared in this test, so an empty list means that neither of the two undone archives was
    // sent.
    loop.advance(milliseconds(11'000));
    EXPECT_TRUE(server->calls("move").empty());

    // Left alone, the selection follows the work as before.
    select({"Mail 5"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 4"});
    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 5"});
}

TEST_F(MailActions, FlagsAndReadMarksAreCommittedAtOnceAndKeepTheSelection) {
    select({"Mail 5", "Mail 4", "Mail 3"});
    model->perform(MailAction::flag(true));
    loop.runUntilIdle();
    EXPECT_EQ(model->undoOffer.get()->label, "Flagged 3 messages");
    EXPECT_EQ(selectedSubjects(), (std::set<std::string>{"Mail 5", "Mail 4", "Mail 3"}));
    // One setFlag call covers the three messages, and it is there without any advance of the
    // clock. The offer is made all the same, so here it stands for a change the server already
    // has.
    EXPECT_EQ(server->calls("setFlag").size(), 1u);
    EXPECT_TRUE(store->fetchMessageByUID(alice, "INBOX", 4)->flagged);

    // Mixed read and unread targets are all marked read, then all unread.
    model->toggleRead();
    loop.runUntilIdle();
    EXPECT_TRUE(store->fetchMessageByUID(alice, "INBOX", 3)->seen);
    model->toggleRead();
    loop.runUntilIdle();
    EXPECT_FALSE(store->fetchMessageByUID(alice, "INBOX", 5)->seen);
    EXPECT_EQ(model->undoOffer.get()->label, "Marked 3 messages as unread");

    // Mixed flagged and unflagged targets are all flagged, then all unflagged.
    select({"Mail 3", "Mail 2"});
    // Mail 3 still has its flag from the start of the test and Mail 2 was not among those rows,
    // which makes the pair mixed. The assertions stop the test if that does not hold, since the
    // first toggle would then prove nothing.
    ASSERT_TRUE(store->fetchMessageByUID(alice, "INBOX", 3)->flagged);
    ASSERT_FALSE(store->fetchMessageByUID(alice, "INBOX", 2)->flagged);
    model->toggleFlag();
    loop.runUntilIdle();
    EXPECT_TRUE(store->fetchMessageByUID(alice, "INBOX", 3)->flagged);
    EXPECT_TRUE(store->fetchMessageByUID(alice, "INBOX", 2)->flagged);
    // The label counts both targets, although Mail 3 had its flag already.
    EXPECT_EQ(model->undoOffer.get()->label, "Flagged 2 messages");
    model->toggleFlag();
    loop.runUntilIdle();
    EXPECT_FALSE(store->fetchMessageByUID(alice, "INBOX", 3)->flagged);
    EXPECT_FALSE(store->fetchMessageByUID(alice, "INBOX", 2)->flagged);
    EXPECT_EQ(model->undoOffer.get()->label, "Unflagged 2 messages");
}

TEST_F(MailActions, AnAccountThatIsNotConnectedIsNamedWhileTheOthersAreArchived) {
    FakeIMAPSession& other = addAccount("bob@example.net");
    deliver(other, "INBOX", mailHeader("b1", "Bob's", 1));
    sync("bob@example.net", "INBOX");
    model->selectedFolder = FolderRef::allInboxes();
    select({"Bob's", "Mail 5"});
    // Only the entry in runtimes goes. The stored mail stays, so Bob's row is still listed and can
    // be acted on, but there is nothing left to carry out his part.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.erase("bob@example.net"); });

    model->perform(MailAction::archive());
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "bob@example.net is not connected yet. Try again in a moment.");
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Archived 2 messages");
    // Rows of two accounts were selected, but the offer holds one change, so an undo has only
    // alice's archive to take back.
    EXPECT_EQ(model->undoOffer.get()->target.changes.size(), 1u);

    // With only the disconnected account, nothing else changes.
    const std::optional<AppModel::UndoOffer> before = model->undoOffer.get();
    model->selectedFolder = FolderRef::folder("bob@example.net", "INBOX");
    select({"Bob's"});
    model->perform(MailAction::archive());
    loop.runUntilIdle();
    // A refused action neither withdraws nor replaces the earlier offer, so alice's archive can
    // still be undone. The refused row also stays selected.
    EXPECT_EQ(model->undoOffer.get(), before);
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Bob's"});
}

TEST_F(MailActions, DeleteMeansTrashOutsideTrashAndAskedPermanentDeletionInside) {
    select({"Mail 2"});
    EXPECT_FALSE(model->deletesPermanently());
    model->deleteSelection();
    loop.runUntilIdle();
    EXPECT_EQ(model->undoOffer.get()->label, "Moved to Trash");

    show(FolderRef::folder(alice, "Trash"));
    EXPECT_TRUE(model->deletesPermanently());
    // In Trash the folder alone makes deletesPermanently true, yet without a selected row there is
    // nothing to ask about. The question comes only once Old 1 is selected.
    model->deleteSelection();
    EXPECT_FALSE(model->confirmPermanentDelete.get());
    select({"Old 1"});
    model->deleteSelection();
    EXPECT_TRUE(model->confirmPermanentDelete.get());

    const std::optional<AppModel::UndoOffer> offer = model->undoOffer.get();
    // deleteSelection only raises the question, so the test gives the answer itself by calling
    // perform. The deletion makes no offer of its own: it reports through the status and leaves
    // the offer of the earlier move to Trash as it was. The expunge goes out without waiting for
    // an undo window.
    model->perform(MailAction::deletePermanently());
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Deleted permanently");
    EXPECT_EQ(model->undoOffer.get(), offer);
    EXPECT_EQ(server->calls("expunge").size(), 1u);

    // Outside Trash the syncer refuses it with its own sentence.
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    select({"Mail 5"});
    // Calling perform directly goes past the choice that deleteSelection makes between Trash and
    // permanent deletion, so the refusal has to come from below and arrive in lastError.
    model->perform(MailAction::deletePermanently());
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "Messages can only be deleted permanently from Trash or Junk.");
}

TEST_F(MailActions, WithNothingSelectedTheShownFoldersRoleDecidesPermanentDeletion) {
    const std::string bob = "bob@example.net";
    // The role in the entry decides, not the folder's name: Spam is junk because its entry says
    // so, and Receipts has no role and counts as an ordinary folder.
    addAccount(bob, {{"INBOX", FolderRole::inbox, true},
                     {"Spam", FolderRole::junk, true},
                     {"Receipts", std::nullopt, true}});
    struct Case {
        FolderRef shown;
        bool permanent;
    };
    const std::vector<Case> cases = {
        {FolderRef::folder(bob, "Spam"), true},       {FolderRef::folder(alice, "Trash"), true},
        {FolderRef::folder(bob, "Receipts"), false},  {FolderRef::folder(bob, "INBOX"), false},
        {FolderRef::folder(alice, "Archive"), false}, {FolderRef::allInboxes(), false},
    };
    for (const Case& test : cases) {
        show(test.shown);
        // Clearing the selection after the folder is shown leaves only that folder to decide.
        model->selection = std::set<std::int64_t>();
        loop.runUntilIdle();
        EXPECT_EQ(model->deletesPermanently(), test.permanent) << test.shown.name;
    }

    // In the junk folder with nothing selected, Delete asks nothing and moves nothing.
    show(FolderRef::folder(bob, "Spam"));
    model->selection = std::set<std::int64_t>();
    loop.runUntilIdle();
    // deletesPermanently is true for Spam, as the table has shown, so without a check for an empty
    // selection the question would be raised for no messages at all.
    model->deleteSelection();
    loop.runUntilIdle();
    EXPECT_FALSE(model->confirmPermanentDelete.get());
    EXPECT_FALSE(model->undoOffer->has_value());
}

TEST_F(MailActions, SelectedJunkRowsAreDeletedPermanentlyAfterAsking) {
    const std::string bob = "bob@example.net";
    FakeIMAPSession& junk =
        addAccount(bob, {{"INBOX", FolderRole::inbox, true}, {"Spam", FolderRole::junk, true}});
    deliver(junk, "Spam", mailHeader("s1", "Prize", 300));
    deliver(junk, "Spam", mailHeader("s2", "Offer", 299));
    sync(bob, "Spam");
    show(FolderRef::folder(bob, "Spam"));
    select({"Prize", "Offer"});
    // Dropping the calls made by the sync leaves only those of the deletion, so the counts at the
    // end are exact.
    junk.clearCalls();
    EXPECT_TRUE(model->deletesPermanently());
    model->deleteSelection();
    // Running the loop gives a wrongly started move the chance to show itself before the checks.
    loop.runUntilIdle();
    // Asked, and nothing moved to Trash meanwhile.
    EXPECT_TRUE(model->confirmPermanentDelete.get());
    EXPECT_FALSE(model->undoOffer->has_value());
    EXPECT_EQ(selectedSubjects(), (std::set<std::string>{"Prize", "Offer"}));

    model->perform(MailAction::deletePermanently());
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Deleted 2 messages permanently");
    // Both messages go in one expunge and do not pass through Trash first.
    EXPECT_EQ(junk.calls("expunge").size(), 1u);
    EXPECT_TRUE(junk.calls("move").empty());
}

TEST_F(MailActions, MoveDestinationsLeaveOutTheTargetsMailboxAndDrafts) {
    select({"Mail 3"});
    std::vector<std::string> names;
    for (const StoredFolder& folder : model->moveDestinations()) {
        names.push_back(folder.name);
    }
    // Mail 3 lies in INBOX, which is left out as the place it is already in. The comparison fixes
    // the order of the remaining folders too.
    EXPECT_EQ(names, (std::vector<std::string>{"Sent", "Archive", "Trash"}));
    model->selection = {};
    // Without a target there is no mailbox to move from, so the answer is empty and not the full
    // list of folders.
    EXPECT_TRUE(model->moveDestinations().empty());
}

} // namespace
} // namespace tolvex::test
