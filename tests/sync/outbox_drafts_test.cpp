/*
 * Checks how a local draft is kept in step with its copy in the server's Drafts folder. An upload
 * appends a new copy and links the draft to it by folder and UID; a copy that is replaced or no
 * longer wanted is queued as an expunge, which a later replay carries out. The tests hold an
 * append at a gate to run a second upload or a delete in the middle of it. Deleting, moving and
 * sending a draft, saving over it and opening a server draft are checked through the same link and
 * queue.
 */
#include "sync/outbox_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

class DraftsTest : public OutboxFixture {
protected:
    // The role given here, not the name, is what makes the folder the target of uploads.
    void SetUp() override { addFolder("Drafts", "drafts"); }

    // The queued removals of server copies as "folder uid".
    std::vector<std::string> queuedRemovals(const std::string& accountID = account) {
        std::vector<std::string> removals;
        for (const PendingChange& change : store().fetchPendingChanges(accountID)) {
            // Checked in the helper, so a queued change of another kind fails the test even if its
            // folder and UID look right.
            EXPECT_EQ(change.kind, PendingChange::Kind::expunge);
            removals.push_back(change.mailbox + " " + change.uidList);
        }
        return removals;
    }

    // The draft must still exist. Both parts are empty for a draft without a server copy.
    std::pair<std::optional<std::string>, std::optional<std::int64_t>> link(std::int64_t draftID) {
        const DraftRecord draft = *store().fetchDraft(draftID);
        return {draft.serverFolder, draft.serverUID};
    }
};

TEST_F(DraftsTest, TwoOverlappingUploadsLeaveOneLinkedCopyAndQueueTheOtherForRemoval) {
    const std::int64_t id = syncer().saveDraft(message("Plans"));
    // Holds the first upload inside its append while it has the session, so the second one is
    // certain to overlap with it.
    const auto gate = fake().holdNext("appendDraft");
    std::thread first([&] { syncer().uploadDraft(id); });
    gate->waitUntilEntered();
    std::thread second([&] { syncer().uploadDraft(id); });
    // The gate may open only when the second upload is waiting for the session. Opened earlier,
    // the first could finish before the second starts, and nothing would overlap.
    while (syncer().sessionWaiterCount() == 0)
        std::this_thread::yield();
    gate->open();
    first.join();
    second.join();

    // The first to finish took the link (either upload may finish first); the other removes its own copy.
    EXPECT_EQ(fake().folder("Drafts").messages.size(), 2u);
    const auto [linkedFolder, linkedUID] = link(id);
    EXPECT_EQ(linkedFolder, "Drafts");
    ASSERT_TRUE(linkedUID == 1 || linkedUID == 2) << linkedUID.value_or(-1);
    const std::string linked = "Drafts " + std::to_string(*linkedUID);
    // The two copies have UIDs 1 and 2, so 3 minus the linked one gives the other: 3 - 1 = 2.
    const std::string other = "Drafts " + std::to_string(3 - *linkedUID);
    EXPECT_EQ(queuedRemovals(), std::vector<std::string>{other});

    // A later upload replaces the linked copy.
    syncer().uploadDraft(id);
    // The third append gets UID 3. The link moves to it, and the copy linked until now joins the
    // queue behind the one already there.
    EXPECT_EQ(link(id), std::make_pair(std::optional<std::string>("Drafts"), std::optional<std::int64_t>(3)));
    EXPECT_EQ(queuedRemovals(), (std::vector<std::string>{other, linked}));
    EXPECT_FALSE(syncer().isSessionBusy());

    // The replay removes both replaced copies: the server keeps exactly the linked one.
    syncer().replayPendingChanges(currentTimestamp() + std::chrono::minutes(1));
    std::vector<std::uint32_t> left;
    for (const auto& [uid, kept] : fake().folder("Drafts").messages)
        left.push_back(uid);
    EXPECT_EQ(left, std::vector<std::uint32_t>{3});
    EXPECT_TRUE(queuedRemovals().empty());
}

TEST_F(DraftsTest, ADraftDeletedDuringItsUploadLeavesNoCopyBehind) {
    const std::int64_t id = syncer().saveDraft(message("Gone"));
    const auto gate = fake().holdNext("appendDraft");
    std::thread upload([&] { syncer().uploadDraft(id); });
    gate->waitUntilEntered();
    // This call has to return while the upload still holds the session, because the gate opens
    // after it. The draft has no link yet, so the delete itself knows of no copy to remove. The
    // upload then finds the draft gone and queues its own new copy, UID 1.
    syncer().deleteDraft(id);
    gate->open();
    upload.join();
    EXPECT_FALSE(store().fetchDraft(id));
    EXPECT_EQ(queuedRemovals(), std::vector<std::string>{"Drafts 1"});
}

TEST_F(DraftsTest, UploadDoesNothingWithoutUIDPlusADraftsFolderOrADraftOfThisAccount) {
    const std::int64_t id = syncer().saveDraft(message("Local"));
    // Without UIDPLUS the server does not tell the UID of an appended message, so a copy could be
    // neither linked nor removed later.
    fake().setSupportsUIDPlus(false);
    syncer().uploadDraft(id);
    syncer().uploadDraft(id + 100);
    EXPECT_TRUE(fake().calls("appendDraft").empty());
    EXPECT_EQ(link(id), std::make_pair(std::optional<std::string>(), std::optional<std::int64_t>()));

    // Another account's draft stays off this account's server.
    fake().setSupportsUIDPlus(true);
    const std::int64_t foreign = syncer().saveDraft(message("Theirs"));
    // The draft now belongs to another account, so this account's syncer must leave it alone even
    // though the server supports the upload.
    store().moveDraftToAccount(foreign, "acct-2");
    syncer().uploadDraft(foreign);
    EXPECT_TRUE(fake().calls("appendDraft").empty());

    // An account without a folder whose role is drafts.
    TempDir elsewhere;
    auto otherStore = std::make_shared<MailStore>((elsewhere / "mail.sqlite").string(), syncerTestKey());
    std::unique_ptr<AccountSyncer> bare = makeSyncer(otherStore, true, true);
    // The folder is called "Drafts" but is saved without a role, so the name alone does not make
    // it a target.
    otherStore->saveFolders({storedFolder(account, "Drafts")});
    bare->uploadDraft(bare->saveDraft(message("Other")));
    EXPECT_TRUE(fake().calls("appendDraft").empty());
    EXPECT_TRUE(queuedRemovals().empty());
}

TEST_F(DraftsTest, AFailedAppendIsThrownAfterTheLockIsReleased) {
    const std::int64_t id = syncer().saveDraft(message("Fails"));
    fake().failNext("appendDraft", std::make_exception_ptr(std::runtime_error("NO quota")));
    // The append failed before there was a copy, so there is nothing to remove. The caller gets
    // the error and can try again with the session free.
    EXPECT_THROW(syncer().uploadDraft(id), std::runtime_error);
    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_TRUE(queuedRemovals().empty());
}

TEST_F(DraftsTest, DeleteMoveAndSendQueueTheRemovalOfTheLinkedCopy) {
    // Linked copies hide their local row at once.
    for (std::int64_t uid : {7, 8, 9})
        store().saveMessages({storedMessage(account, "Drafts", uid)});

    // A draft without a link has no server copy, so deleting it removes the local row and queues
    // nothing.
    const std::int64_t neverUploaded = syncer().saveDraft(message("Never"));
    syncer().deleteDraft(neverUploaded);
    EXPECT_FALSE(store().fetchDraft(neverUploaded));
    EXPECT_TRUE(queuedRemovals().empty());

    const std::int64_t deleted = syncer().saveDraft(message("Delete me"));
    // Sets the link directly, so these cases need no upload, and the UIDs match the rows stored
    // above.
    store().setDraftServerCopy(deleted, "Drafts", 7);
    syncer().deleteDraft(deleted);
    EXPECT_FALSE(store().fetchDraft(deleted));

    const std::int64_t moved = syncer().saveDraft(message("Move me"));
    store().setDraftServerCopy(moved, "Drafts", 8);
    // Saving a record without a link must leave the stored link in place. If it were lost here,
    // the move would not know of copy 8 and would leave it on the server.
    store().saveDraft(DraftRecord(moved, account, message("Move me").jsonPayload(), std::nullopt));
    // UID 8 means something on the old account's server alone. The removal is therefore queued for
    // the old account, and the moved draft starts without a link.
    syncer().moveDraftToAccount(moved, "acct-2");
    const DraftRecord movedRow = *store().fetchDraft(moved);
    EXPECT_EQ(movedRow.accountID, "acct-2");
    EXPECT_FALSE(movedRow.serverFolder);
    EXPECT_FALSE(movedRow.serverUID);

    const std::int64_t sent = syncer().saveDraft(message("Send me"));
    store().setDraftServerCopy(sent, "Drafts", 9);
    // Queueing the message for sending uses up the draft: its row goes, and its server copy is
    // queued for removal.
    syncer().enqueueSend(message("Send me"), sent);
    EXPECT_FALSE(store().fetchDraft(sent));

    EXPECT_EQ(queuedRemovals(), (std::vector<std::string>{"Drafts 7", "Drafts 8", "Drafts 9"}));
    EXPECT_TRUE(queuedRemovals("acct-2").empty());
    // No replay has run, so the three rows are hidden by the queued removals alone.
    EXPECT_TRUE(store().fetchMessages(account, "Drafts", 10).empty());
}

TEST_F(DraftsTest, SavingOverADraftKeepsItsNoteAndLinkAndLoadGivesTheNoteBack) {
    const std::int64_t id = syncer().saveDraft(message("First"));
    store().setDraftServerCopy(id, "Drafts", 4);

    OutgoingMessage edited = message("Second");
    // Saving with an ID overwrites that draft and returns the same ID. The link stays on the old
    // copy until an upload replaces it.
    EXPECT_EQ(syncer().saveDraft(edited, id), id);
    const std::optional<AccountSyncer::LoadedDraft> loaded = syncer().loadDraft(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->message, edited);
    EXPECT_FALSE(loaded->note);
    EXPECT_EQ(link(id), std::make_pair(std::optional<std::string>("Drafts"), std::optional<std::int64_t>(4)));
    EXPECT_FALSE(syncer().loadDraft(id + 100));

    // A message taken back from the outbox becomes a draft that carries the given text as its
    // note.
    const std::optional<DraftRecord> noted = store().moveOutgoingToDrafts(
        store().enqueueOutgoing(account, edited.jsonPayload(), currentTimestamp(), std::nullopt).id.value(),
        "Why it is back");
    EXPECT_EQ(syncer().saveDraft(message("Third"), noted->id), noted->id);
    // The edit passes no note, so the text must come from the stored row. Saving replaces the
    // content but leaves the note.
    EXPECT_EQ(syncer().loadDraft(*noted->id)->note, "Why it is back");
    EXPECT_EQ(syncer().loadDraft(*noted->id)->message.subject, "Third");
}

TEST_F(DraftsTest, OpeningAServerDraftTwiceGivesOneLocalDraftAndOneFetch) {
    RemoteHeader header;
    header.uid = 5;
    header.subject = "Server draft";
    header.fromAddress = "me@example.org";
    const std::string raw =
        "From: Me <me@example.org>\r\nTo: Bo <bo@example.org>\r\nSubject: Server draft\r\n"
        "Message-ID: <old@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nHalf written.\r\n";
    // The server holds the full text while the store holds just the row, so opening the draft has
    // to fetch the raw message.
    fake().addMessage("Drafts", header, Bytes(raw.begin(), raw.end()));
    store().saveMessages({storedMessage(account, "Drafts", 5, "me@example.org")});

    const MailAddress me = MailAddress::make(std::nullopt, "me@example.org");
    const std::int64_t id = syncer().openServerDraft("Drafts", 5, me);
    // The first call linked the new local draft to Drafts 5. The second finds it by that link, so
    // edits made locally are not split over two drafts and nothing is fetched again.
    EXPECT_EQ(syncer().openServerDraft("Drafts", 5, me), id);
    EXPECT_EQ(fake().calls("rawMessage").size(), 1u);
    EXPECT_EQ(link(id), std::make_pair(std::optional<std::string>("Drafts"), std::optional<std::int64_t>(5)));
    const OutgoingMessage opened = syncer().loadDraft(id)->message;
    EXPECT_EQ(opened.subject, "Server draft");
    EXPECT_EQ(opened.from, me);
    ASSERT_EQ(opened.to.size(), 1u);
    EXPECT_EQ(opened.to[0].address, "bo@example.org");
    // The opened draft gets a Message-ID of its own instead of keeping the one from the server
    // copy.
    EXPECT_NE(opened.messageID, "<old@example.org>");
}

} // namespace
} // namespace tolvex::test
