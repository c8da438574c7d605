// Snoozing the selected rows with an undo offer labelled with the wake time.
#include "app/actions_fixture.h"

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* bob = "bob@example.net";

// Adds a second account and shows all inboxes, so that one snooze can span two accounts. The list
// then has seven rows: Mail 1 to Mail 5, Bob's, and one without a Message-ID.
class ModelSnooze : public ActionsFixture {
protected:
    void SetUp() override {
        ActionsFixture::SetUp();
        bobServer = &addAccount(bob);
        deliver(*bobServer, "INBOX", mailHeader("b1", "Bob's", 1));
        RemoteHeader anonymous = mailHeader("x", "No Message-ID", 2);
        anonymous.messageID.reset();
        deliver(*bobServer, "INBOX", anonymous, rawMail("Subject: No Message-ID\r\n\r\nHi.\r\n"));
        sync(bob, "INBOX");
        model->selectedFolder = FolderRef::allInboxes();
    }

    // The label is handed to snooze separately, so these 20 hours need not agree with a text such
    // as "Tomorrow 08:00".
    Timestamp tomorrow() const { return currentTimestamp() + std::chrono::hours(20); }

    FakeIMAPSession* bobServer = nullptr;
};

TEST_F(ModelSnooze, EachFolderIsSnoozedInKeyOrderWithOneOfferAndItsCommitAfterTheWindow) {
    defaults.set("undoWindowSeconds", 30);
    select({"Bob's", "Mail 5"});
    model->snooze(tomorrow(), "Tomorrow 08:00");
    loop.runUntilIdle();
    // Only the read mark of the row opened next has gone out yet.
    const int aliceBefore = replays(alice);

    ASSERT_TRUE(model->undoOffer->has_value());
    const AppModel::UndoOffer& offer = *model->undoOffer.get();
    EXPECT_EQ(offer.label, "Snoozed until Tomorrow 08:00");
    ASSERT_EQ(offer.target.snooze.size(), 2u);
    // Alice comes first although Bob's row was named first in the selection: the entries follow
    // the order of their keys.
    EXPECT_EQ(offer.target.snooze[0].ticket.accountID, alice);
    EXPECT_EQ(offer.target.snooze[1].ticket.accountID, bob);
    EXPECT_EQ(offer.target.snooze[1].messageIDs, std::vector<std::string>{"<b1@example.org>"});
    EXPECT_EQ(model->messages->size(), 5u);
    // The folder is created before the clock moves, while the snooze itself is replayed only after
    // the window. Two of the seven rows have left the list by now.
    EXPECT_EQ(server->calls("createFolder"), std::vector<std::string>{"createFolder Snoozed"});

    // The window of 30 seconds plus half a second ends at 30.5: nothing more at 30.4, one replay
    // by 30.6.
    loop.advance(milliseconds(30'400));
    EXPECT_EQ(replays(alice), aliceBefore);
    loop.advance(milliseconds(200));
    EXPECT_EQ(replays(alice), aliceBefore + 1);
    EXPECT_EQ(server->folder("Snoozed").messages.size(), 1u);
}

TEST_F(ModelSnooze, AGroupWithoutMessageIDIsRefusedWhileTheOthersAreSnoozedAndUndone) {
    select({"No Message-ID", "Mail 4"});
    model->snooze(tomorrow(), "Tomorrow");
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(),
              "This message has no Message-ID, so it could not be found again to wake it.");
    EXPECT_EQ(model->status.get(), "Error");
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->target.snooze.size(), 1u);
    // Only Mail 4 has left the seven rows; the refused message stays listed.
    EXPECT_EQ(model->messages->size(), 6u);

    model->undo();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Snooze undone");
    EXPECT_EQ(model->messages->size(), 7u);
    // The undo has to remove the stored snooze as well as bring the row back, or the message would
    // still be due to wake.
    EXPECT_TRUE(store->fetchSnoozes(alice).empty());
}

TEST_F(ModelSnooze, MessagesAlreadyInSnoozedAreRefusedAndNothingElseChanges) {
    select({"Mail 1"});
    model->snooze(tomorrow(), "Tomorrow");
    loop.runUntilIdle();
    // 11 seconds is past the default window and its half second, so the message is in Snoozed on
    // the server when that folder is synced.
    loop.advance(seconds(11));
    // Cleared so that an offer found at the end could only come from the refused snooze.
    model->undoOffer = std::nullopt;
    sync(alice, "Snoozed");
    show(FolderRef::folder(alice, "Snoozed"));
    ASSERT_EQ(model->messages->size(), 1u);
    select({"Mail 1"});
    model->snooze(tomorrow(), "Later");
    loop.runUntilIdle();
    EXPECT_EQ(model->lastError.get(), "Already in Snoozed.");
    EXPECT_FALSE(model->undoOffer->has_value());
    EXPECT_EQ(selectedSubjects(), std::set<std::string>{"Mail 1"});
}

} // namespace
} // namespace tolvex::test
