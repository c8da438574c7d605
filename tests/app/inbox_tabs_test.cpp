// The category tabs of an inbox: which tabs are offered, their unread counts, and a tab change.
#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";
constexpr const char* bob = "bob@example.net";

class InboxTabs : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override {
        addAccount(alice);
        addAccount(bob);
    }

    // Stores a message directly, without a server or a sync, so each test chooses category and
    // read state itself.
    void file(const std::string& account, std::int64_t uid, MailCategory category, bool seen,
              const std::string& subject) {
        StoredMessage message;
        message.accountID = account;
        message.mailbox = "INBOX";
        message.uid = uid;
        // Account and UID both go into the id, so Alice's UID 1 and Bob's UID 1 stay two different
        // messages.
        message.messageID = "<" + account + std::to_string(uid) + "@example.org>";
        message.subject = subject;
        message.fromAddress = "news@example.org";
        // A higher UID gives an older message: UID 1 is one minute old and UID 2 two minutes.
        // "Hello" is therefore listed before "Hello again".
        message.date = currentTimestamp() - std::chrono::minutes(uid);
        message.category = category;
        message.seen = seen;
        store->saveMessages({message});
    }
};

TEST_F(InboxTabs, TheInboxOffersTheFixedTabsAndTheOthersOnlyWhenPresentOrChosen) {
    file(alice, 1, MailCategory::primary, false, "Hello");
    file(alice, 2, MailCategory::primary, false, "Hello again");
    file(alice, 3, MailCategory::promos, false, "Sale");
    // This one is read, so Forums is offered because it has mail but gets no entry in the unread
    // counts.
    file(alice, 4, MailCategory::forums, true, "Digest");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    EXPECT_TRUE(model->showsInboxTabs());
    // Updates is offered without any mail, being one of the fixed tabs. Social is neither fixed
    // nor present, so it is missing until it is chosen below.
    const std::vector<MailCategory> withForums = {MailCategory::primary, MailCategory::updates,
                                                  MailCategory::promos, MailCategory::forums};
    EXPECT_EQ(model->shownTabs.get(), withForums);
    // Tabs without unread mail have no entry at all, not an entry of zero, so code reading the map
    // must expect missing keys.
    const std::map<MailCategory, std::int64_t> counts = {{MailCategory::primary, 2},
                                                         {MailCategory::promos, 1}};
    EXPECT_EQ(model->tabCounts.get(), counts);
    EXPECT_EQ(subjects(), (std::vector<std::string>{"Hello", "Hello again"}));

    // A chosen tab without mail stays offered.
    model->inboxTab = MailCategory::social;
    // The chosen tab takes its place between Promos and Forums and is not added at the end.
    const std::vector<MailCategory> withSocial = {MailCategory::primary, MailCategory::updates,
                                                  MailCategory::promos, MailCategory::social,
                                                  MailCategory::forums};
    EXPECT_EQ(model->shownTabs.get(), withSocial);
    EXPECT_TRUE(model->messages->empty());

    // No tab: every category.
    model->inboxTab = std::nullopt;
    // The four messages are two primary, one promo and one forum digest, read or not.
    EXPECT_EQ(model->messages->size(), 4u);
}

TEST_F(InboxTabs, ATabChangeClearsTheSelectionAndReloadsButTheSameTabDoesNothing) {
    file(alice, 1, MailCategory::primary, false, "Hello");
    file(alice, 2, MailCategory::promos, false, "Sale");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    model->selectMessage(*model->messages->front().id);
    loop.runUntilIdle();

    // The counters are set up after the message has been opened, so they see just what the tab
    // changes cause.
    NotificationCount listed(model->messages);
    NotificationCount selection(model->selection);
    // Primary is already the current tab. Setting it again must not notify anyone, or the open
    // message would lose its selection.
    model->inboxTab = MailCategory::primary;
    EXPECT_EQ(selection.count, 0);
    EXPECT_EQ(listed.count, 0);
    EXPECT_EQ(model->selection->size(), 1u);

    model->inboxTab = MailCategory::promos;
    EXPECT_TRUE(model->selection->empty());
    EXPECT_EQ(subjects(), std::vector<std::string>{"Sale"});
    // Clearing the selection and loading the other tab must reach the list's observers as a single
    // change.
    EXPECT_EQ(listed.count, 1);
}

TEST_F(InboxTabs, AllInboxesHasTabsOverEveryInboxWhileOtherListsAndSearchesHaveNone) {
    file(alice, 1, MailCategory::primary, false, "Alice's");
    file(bob, 1, MailCategory::primary, false, "Bob's");
    file(bob, 2, MailCategory::social, false, "Bob's party");
    model->selectedFolder = FolderRef::allInboxes();
    EXPECT_TRUE(model->showsInboxTabs());
    // Alice's and Bob's primary messages add up to 2, and the list below shows those two without
    // the social one.
    EXPECT_EQ(model->tabCounts->at(MailCategory::primary), 2);
    EXPECT_EQ(model->tabCounts->at(MailCategory::social), 1);
    EXPECT_EQ(model->messages->size(), 2u);

    model->selectedFolder = FolderRef::folder(alice, "Archive");
    EXPECT_FALSE(model->showsInboxTabs());
    model->selectedFolder = FolderRef::flagged();
    EXPECT_FALSE(model->showsInboxTabs());
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    // The inbox chosen just before would have tabs; the search text alone takes them away.
    model->searchText = std::string("party");
    EXPECT_FALSE(model->showsInboxTabs());
    EXPECT_TRUE(model->listedFolderPairs().empty());
}

} // namespace
} // namespace tolvex::test
