// The rebuild of the message list from the store: search with server hits, the smart mailboxes, the
// snooze times and folders of accounts that are not connected.
#include "app/mailbox_fixture.h"
#include "store/records/snooze_record.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";
constexpr const char* bob = "bob@example.net";

// Tests write rows straight into the store and then make the model rebuild its list, either by
// selecting a folder or through reloadMessageList(true). The scripted servers supply only the
// folders.
class MessageList : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        // Alice has a Snoozed folder without a role and no Trash; Bob gets the fixture's four
        // default folders.
        addAccount(alice, {{"INBOX", FolderRole::inbox, true},
                           {"Archive", FolderRole::archive, true},
                           {"Sent", FolderRole::sent, true},
                           {"Snoozed", std::nullopt, true}});
        addAccount(bob);
    }

    // A stored row; `minutesAgo` absent leaves it without a date.
    StoredMessage row(const std::string& account, const std::string& mailbox, std::int64_t uid,
                      const std::string& subject, std::optional<int> minutesAgo, const std::string& messageID,
                      const std::string& from = "ann@example.org") {
        // The row ID stays unset, as the store assigns it on saving. Rows given the same
        // `messageID` stand for copies of one message, whichever folder or account they are in.
        StoredMessage message;
        message.accountID = account;
        message.mailbox = mailbox;
        message.uid = uid;
        message.messageID = "<" + messageID + "@example.org>";
        message.subject = subject;
        message.fromName = "Ann";
        message.fromAddress = from;
        if (minutesAgo) {
            message.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp()) -
                           std::chrono::minutes(*minutesAgo);
        }
        return message;
    }

    // The row must already be saved: the lookup dereferences its result without checking it.
    std::int64_t idOf(const std::string& account, const std::string& mailbox, std::int64_t uid) {
        return rowID(account, mailbox, uid);
    }

    // The account is paired with the subject because the same message may be listed once for each
    // account.
    std::vector<std::pair<std::string, std::string>> listedAccountsAndSubjects() const {
        std::vector<std::pair<std::string, std::string>> list;
        for (const StoredMessage& message : model->messages.get()) {
            list.emplace_back(message.accountID, message.subject);
        }
        return list;
    }
};

// The list is filled by hand with a stale row first, so an empty result shows that selecting a
// folder clears it even when the model has no store.
TEST(MessageListWithoutStore, ListsNothingWhateverIsSelected) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    StoredMessage stale;
    stale.id = 1;
    model->messages = std::vector<StoredMessage>{stale};
    model->selectedFolder = FolderRef::flagged();
    EXPECT_TRUE(model->messages->empty());
}

TEST_F(MessageList, SearchListsLocalMatchesAndServerHitsNewestFirstOncePerAccountAndMessageID) {
    // "b1" is stored three times. Alice's copies in INBOX and Archive must merge into one row,
    // while Bob's stays separate because it belongs to another account.
    store->saveMessages(
        {row(alice, "INBOX", 1, "Budget draft", 10, "b1"), row(alice, "Archive", 1, "Budget draft", 10, "b1"),
         row(bob, "INBOX", 1, "Budget draft", 12, "b1"),
         row(alice, "INBOX", 2, "Budget without date", std::nullopt, "b2"),
         row(alice, "INBOX", 3, "Lunch", 5, "l1"), row(alice, "INBOX", 4, "Dinner", 20, "d1")});
    StoredBody stored;
    stored.messageRowID = idOf(alice, "INBOX", 4);
    stored.raw = rawMail("Subject: Dinner\r\n\r\nSoon.\r\n");
    store->saveBody(stored);
    model->selectedFolder = FolderRef::folder(alice, "INBOX");

    // Blanks alone do not search.
    model->searchText = std::string("   ");
    model->reloadMessageList(true);
    // These are the four rows of Alice's INBOX, the plain folder listing; a search would have
    // reached into Archive and Bob's account too.
    EXPECT_EQ(model->messages->size(), 4u);

    model->searchText = std::string("budget");
    // Lunch and Dinner don't contain "budget" and can only come in as server hits, while the draft
    // is both a hit and a local match and must appear once. By age the order is 5, 10, 12 and 20
    // minutes, with the undated row last.
    model->serverHits =
        std::vector<std::int64_t>{idOf(alice, "INBOX", 1), idOf(alice, "INBOX", 3), idOf(alice, "INBOX", 4)};
    model->reloadMessageList(true);
    const std::vector<std::pair<std::string, std::string>> expected = {{alice, "Lunch"},
                                                                       {alice, "Budget draft"},
                                                                       {bob, "Budget draft"},
                                                                       {alice, "Dinner"},
                                                                       {alice, "Budget without date"}};
    EXPECT_EQ(listedAccountsAndSubjects(), expected);
    // Listed server hits whose body is not stored; Dinner's is.
    EXPECT_EQ(model->foundOnServer.get(),
              (std::set<std::int64_t>{idOf(alice, "INBOX", 1), idOf(alice, "INBOX", 3)}));
    EXPECT_FALSE(model->hasOlderMail.get());
}

// The 310 reports are 101 to 410 minutes old, so the cap keeps Report 1 to Report 300 and drops
// the ten oldest. The server hit is added after the cut, giving 301 rows.
TEST_F(MessageList, LocalSearchResultsAreCappedAt300BeforeServerHitsJoin) {
    std::vector<StoredMessage> reports;
    for (int n = 1; n <= 310; ++n) {
        reports.push_back(
            row(alice, "Archive", n, "Report " + std::to_string(n), 100 + n, "r" + std::to_string(n)));
    }
    // The subject lacks the word searched for, so this row can enter the list only as a server
    // hit; being one minute old, it comes first.
    reports.push_back(row(alice, "INBOX", 1, "Found on the server", 1, "s1"));
    store->saveMessages(reports);
    model->searchText = std::string("report");
    model->serverHits = std::vector<std::int64_t>{idOf(alice, "INBOX", 1)};
    model->reloadMessageList(true);
    ASSERT_EQ(model->messages->size(), 301u);
    EXPECT_EQ(model->messages->front().subject, "Found on the server");
    EXPECT_EQ(model->messages->at(1).subject, "Report 1");
    EXPECT_EQ(model->messages->back().subject, "Report 300");
}

TEST_F(MessageList, SmartMailboxesListFlaggedToReplyWaitingAndAllInboxes) {
    std::vector<StoredMessage> rows;
    for (int n = 1; n <= 505; ++n) {
        // All 505 are marked as seen, which keeps them out of any unread count, and there are five
        // more than the flagged list will show.
        StoredMessage flagged =
            row(alice, "Archive", n, "Flagged " + std::to_string(n), n, "f" + std::to_string(n));
        flagged.flagged = true;
        flagged.seen = true;
        rows.push_back(flagged);
    }
    // Of Alice's three inbox messages only the day-old question is expected under To Reply; the
    // 20-day-old question and the newsletter are not.
    rows.push_back(row(alice, "INBOX", 1, "Can you send the figures?", 60 * 24, "q1"));
    rows.push_back(row(alice, "INBOX", 2, "An old question?", 60 * 24 * 20, "q2"));
    rows.push_back(row(alice, "INBOX", 3, "Newsletter", 60, "n1"));
    rows.push_back(row(bob, "INBOX", 1, "Bob's news", 30, "bn1"));
    // Both are sent by Alice and unanswered. Only the four-day-old one is expected under Waiting;
    // the one from a day ago is still too fresh.
    rows.push_back(row(alice, "Sent", 1, "Proposal", 60 * 24 * 4, "p1", alice));
    rows.push_back(row(alice, "Sent", 2, "Fresh proposal", 60 * 24, "p2", alice));
    store->saveMessages(rows);

    struct Case {
        FolderRef folder;
        std::size_t rows;
        std::string first;
    };
    // All Inboxes holds Alice's three rows and Bob's one, and Bob's is the newest at 30 minutes.
    // Flagged stops at 500 rows.
    const std::vector<Case> cases = {
        {FolderRef::flagged(), 500, "Flagged 1"},
        {FolderRef::toReply(), 1, "Can you send the figures?"},
        {FolderRef::waiting(), 1, "Proposal"},
        {FolderRef::allInboxes(), 4, "Bob's news"},
    };
    for (const Case& test : cases) {
        // The assignment alone rebuilds the list, which is why it can be checked without running
        // the loop.
        model->selectedFolder = test.folder;
        SCOPED_TRACE(model->folderTitle(test.folder));
        ASSERT_EQ(model->messages->size(), test.rows);
        EXPECT_EQ(model->messages->front().subject, test.first);
    }
    EXPECT_EQ(model->unread->at(FolderRef::toReply()), 1);
    EXPECT_EQ(model->unread->at(FolderRef::waiting()), 1);
    EXPECT_EQ(model->unread->at(FolderRef::allInboxes()), 4);
    EXPECT_EQ(model->unread->at(FolderRef::folder(bob, "INBOX")), 1);
    // For Flagged the map holds the number of flagged messages, not of unread ones: all 505 are
    // seen. Unlike the list, the number isn't capped at 500.
    EXPECT_EQ(model->unread->at(FolderRef::flagged()), 505);
    // The last case left All Inboxes selected, and each of its four rows is a conversation of its
    // own.
    EXPECT_EQ(model->conversationInfo->size(), 4u);
}

TEST_F(MessageList, CountsFollowWritesOfThisStoreAndOfAnotherConnectionToTheFile) {
    store->saveMessages({row(alice, "INBOX", 1, "One", 30, "c1"), row(alice, "INBOX", 2, "Two", 20, "c2"),
                         row(alice, "INBOX", 3, "Three", 10, "c3")});
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    // Reads both numbers from the model afresh at each call: Alice's unread inbox mail first, then
    // the flagged total.
    const auto counts = [&] {
        return std::make_pair(model->unread->at(FolderRef::folder(alice, "INBOX")),
                              model->unread->at(FolderRef::flagged()));
    };
    EXPECT_EQ(counts(), std::make_pair(std::int64_t(3), std::int64_t(0)));

    // UID 1 becomes seen and flagged in one write, so unread falls from 3 to 2 while flagged rises
    // from 0 to 1.
    store->updateFlags(alice, "INBOX", {{1, true, true, false}});
    model->reloadMessageList(true);
    EXPECT_EQ(counts(), std::make_pair(std::int64_t(2), std::int64_t(1)));
    EXPECT_EQ(model->tabCounts->at(MailCategory::primary), 2);

    {
        // A second connection to the same file makes this write, so the model's own store object
        // never sees the call. Counts kept from the last reload must still be recognised as out of
        // date.
        MailStore other((folder / "mail.sqlite").string(), syncerTestKey());
        other.updateFlags(alice, "INBOX", {{2, true, false, false}});
    }
    model->reloadMessageList(true);
    EXPECT_EQ(counts(), std::make_pair(std::int64_t(1), std::int64_t(1)));
    EXPECT_EQ(model->tabCounts->at(MailCategory::primary), 1);
}

TEST_F(MessageList, CountsTakenAgainOnACopyAfterAWriteAreTheStoresUntilTheNextWrite) {
    store->saveMessages({row(alice, "INBOX", 1, "One", 30, "c1"), row(alice, "INBOX", 2, "Two", 20, "c2")});
    StoreCountCache kept;
    const std::vector<MailboxPair> inbox = {{alice, "INBOX"}};
    // Asking for all three counts fills the cache before the write that makes them stale.
    ASSERT_EQ(kept.unread(*store, alice, "INBOX"), 2);
    ASSERT_EQ(kept.unreadByCategory(*store, inbox).at(MailCategory::primary), 2);
    ASSERT_EQ(kept.flagged(*store), 0);

    store->updateFlags(alice, "INBOX", {{1, true, true, false}});
    // The copy starts with the counts from before the write. recount() takes them again from the
    // store, and the changes must show in all three: 1 unread, 1 in Primary and 1 flagged.
    StoreCountCache copy = kept;
    copy.recount(*store);
    EXPECT_EQ(copy.unread(*store, alice, "INBOX"), 1);
    EXPECT_EQ(copy.unreadByCategory(*store, inbox).at(MailCategory::primary), 1);
    EXPECT_EQ(copy.flagged(*store), 1);

    store->updateFlags(alice, "INBOX", {{2, true, false, false}});
    // No recount() comes before this: the copy has to notice the newer write by itself and must
    // not answer with the 1 it has just counted.
    EXPECT_EQ(copy.unread(*store, alice, "INBOX"), 0);
}

TEST_F(MessageList, TheSnoozedFolderShowsWakeTimesThatStayWhenAnotherFolderIsChosen) {
    store->saveMessages({row(alice, "Snoozed", 1, "Later", 5, "z1")});
    // Cut to whole milliseconds because the time is compared for equality after its trip through
    // the store.
    const Timestamp early =
        std::chrono::time_point_cast<std::chrono::milliseconds>(currentTimestamp()) + std::chrono::hours(2);
    store->saveSnoozes({SnoozeRecord{alice, "<z1@example.org>", "INBOX", early, currentTimestamp()}});
    model->selectedFolder = FolderRef::folder(alice, "Snoozed");
    ASSERT_EQ(model->snoozedUntil->size(), 1u);
    // Wake times are keyed by Message-ID, angle brackets included, and not by row ID.
    EXPECT_EQ(model->snoozedUntil->at("<z1@example.org>"), early);
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    // INBOX has no snoozed mail of its own here; the entry is the one loaded for the Snoozed
    // folder, kept after the switch.
    EXPECT_EQ(model->snoozedUntil->size(), 1u);
}

TEST_F(MessageList, AFolderOfAnAccountNotConnectedIsListedWithoutTabsAndAwaitsItsFirstSync) {
    StoredMessage social = row(alice, "INBOX", 1, "Party", 5, "s1");
    // The two rows fall into different categories, so a list filtered by tab would show only one
    // of them.
    social.category = MailCategory::social;
    store->saveMessages({social, row(alice, "INBOX", 2, "Work", 6, "w1")});
    // Dropping the runtime is what makes the account count as not connected; its stored rows and
    // its entry among the accounts remain.
    model->runtimes.mutate([](AppModel::Runtimes& map) { map.erase(alice); });
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    EXPECT_EQ(model->messages->size(), 2u);
    // The folder counts as awaiting its first sync although two rows are listed: they were saved
    // directly and no sync has run.
    EXPECT_TRUE(model->folderAwaitingFirstSync.get());
    EXPECT_FALSE(model->showsInboxTabs());
    EXPECT_TRUE(model->tabCounts->empty());
}

} // namespace
} // namespace tolvex::test
