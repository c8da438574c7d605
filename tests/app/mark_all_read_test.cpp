// Mark All as Read over the folder shown and emptying Trash.
#include "app/actions_fixture.h"

#include <chrono>

namespace tolvex::test {
namespace {

using MarkAllRead = ActionsFixture;

TEST_F(MarkAllRead, MarksTheUnreadMailOfTheTabShownWithOneOfferAndCommitsAtOnce) {
    // A sixth unread message joins the inbox, and its sender's category then puts it under Promos.
    // That leaves five unread in Primary, the tab shown.
    deliver(*server, "INBOX", mailHeader("deal", "Sale", 1, "deals@shop.example"));
    sync(alice, "INBOX");
    store->setSenderCategory("deals@shop.example", MailCategory::promos);
    model->reloadMessageList(true);
    ASSERT_EQ(model->inboxTab.get(), MailCategory::primary);

    // The IDs are collected before marking and compared as a set further down, so the order in
    // which notifications are withdrawn doesn't matter.
    std::set<std::int64_t> primary;
    for (const StoredMessage& message : store->fetchMessages(alice, "INBOX", 10)) {
        if (message.category == MailCategory::primary) {
            primary.insert(*message.id);
        }
    }
    // The news of the mail now read goes with it.
    model->status = std::string("6 new for alice@example.com");
    model->markAllRead();
    loop.runUntilIdle();
    ASSERT_TRUE(model->undoOffer->has_value());
    EXPECT_EQ(model->undoOffer.get()->label, "Marked 5 messages as read");
    EXPECT_EQ(model->status.get(), "");
    // The notifications of the marked messages are taken back.
    ASSERT_EQ(notifier->removed.size(), 1u);
    EXPECT_EQ(std::set<std::int64_t>(notifier->removed.back().begin(), notifier->removed.back().end()),
              primary);
    // Six unread less the five marked leaves the Promos message, which the Primary tab doesn't
    // show.
    EXPECT_EQ(store->countUnread(alice, "INBOX"), 1);
    // One command covers all five messages, and it has already gone out although the virtual clock
    // was never advanced: marking doesn't wait for an undo window.
    EXPECT_EQ(server->calls("setFlag").size(), 1u);

    // With nothing left to mark, a second call must not replace the earlier offer; the same ID
    // proves that the first marking can still be undone.
    const std::string offer = model->undoOffer.get()->id;
    model->markAllRead();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Nothing unread here");
    EXPECT_EQ(model->undoOffer.get()->id, offer);

    model->inboxTab = MailCategory::promos;
    model->markAllRead();
    loop.runUntilIdle();
    EXPECT_EQ(model->undoOffer.get()->label, "Marked 1 message as read");
}

// The two refusals differ: a smart mailbox leaves even the status alone, while a search explains
// itself in the status. The final count of 5 shows that neither call marked anything.
TEST_F(MarkAllRead, SmartMailboxesDoNothingAndASearchAsksToBeCleared) {
    model->selectedFolder = FolderRef::flagged();
    model->status = std::string("Idle");
    model->markAllRead();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Idle");

    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    model->searchText = std::string("mail");
    model->markAllRead();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Clear the search to mark the whole folder as read");
    EXPECT_EQ(store->countUnread(alice, "INBOX"), 5);
}

TEST_F(MarkAllRead, AtMost100000MessagesOfOneFolderAreMarked) {
    std::vector<StoredMessage> rows;
    const Timestamp start = currentTimestamp();
    // One row more than the limit is stored, 100,001 in all. A higher UID is newer: UID 1 lies
    // 199,999 minutes back and UID 100,001 lies 99,999 minutes back.
    for (std::int64_t uid = 1; uid <= AppModel::folderActionLimit + 1; ++uid) {
        StoredMessage row;
        row.accountID = alice;
        row.mailbox = "Archive";
        row.uid = uid;
        row.subject = "Bulk";
        row.fromAddress = "bulk@example.org";
        row.date = start - std::chrono::minutes(200'000 - uid);
        rows.push_back(std::move(row));
    }
    store->saveMessages(rows);
    // These rows exist only in the store: keep the commit off the server so that no sync drops them.
    server->failAlways("select", std::make_exception_ptr(std::runtime_error("Not connected")));
    show(FolderRef::folder(alice, "Archive"));
    model->markAllRead();
    loop.runUntilIdle();
    EXPECT_EQ(model->undoOffer.get()->label, "Marked 100000 messages as read");
    EXPECT_EQ(store->countUnread(alice, "Archive"), 1);
    // The row left unread is the oldest, so the limit is filled from the newest message down.
    EXPECT_FALSE(store->fetchMessageByUID(alice, "Archive", 1)->seen);
    // The count is capped as well: 100,001 stored rows are reported as 100,000.
    EXPECT_EQ(model->messagesInSelectedFolder(), AppModel::folderActionLimit);
}

TEST_F(MarkAllRead, OnlyAListedTrashOrJunkFolderCanBeEmptied) {
    EXPECT_FALSE(model->canEmptySelectedFolder());
    model->selectedFolder = FolderRef::allInboxes();
    EXPECT_FALSE(model->canEmptySelectedFolder());
    show(FolderRef::folder(alice, "Trash"));
    ASSERT_TRUE(model->canEmptySelectedFolder());
    EXPECT_EQ(model->messagesInSelectedFolder(), 2);
    select({"Old 1"});

    // Emptying can't be undone, so it must make no offer of its own. The offer held before is kept
    // to compare with the one afterwards.
    const std::optional<AppModel::UndoOffer> offer = model->undoOffer.get();
    model->emptySelectedFolder();
    loop.runUntilIdle();
    EXPECT_EQ(model->status.get(), "Deleted 2 messages permanently");
    EXPECT_TRUE(model->selection->empty());
    EXPECT_TRUE(model->messages->empty());
    EXPECT_EQ(model->undoOffer.get(), offer);
    EXPECT_EQ(server->calls("expunge").size(), 1u);
    // Trash is still selected, but with no messages left there is nothing to empty.
    EXPECT_FALSE(model->canEmptySelectedFolder());

    // Not connected: nothing to offer.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.clear(); });
    EXPECT_FALSE(model->canEmptySelectedFolder());
}

} // namespace
} // namespace tolvex::test
