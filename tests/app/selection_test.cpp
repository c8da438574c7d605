// Choosing a mailbox and rows: what a folder switch resets, when the reader opens or empties, the smart
// mailbox counts and the launcher count, and the names shown for accounts and folders.
#include "app/mailbox_fixture.h"
#include "app/ports/desktop.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Runs an AppModel over fake mail servers and checks what it changes in response to a new folder
// or row selection. The fixture fills a real store through sync, then the tests assign observable
// fields such as selectedFolder and selection and read the fields that the model derives from
// them. Some effects are checked straight after the assignment and others only after
// loop.runUntilIdle(), so the position of the loop call in a test is part of what it proves. The
// smart count test builds further models on the same store, and the label test uses a model with
// no mail at all.
constexpr const char* alice = "alice@example.com";

// Stands in for the desktop where only the launcher count matters. The other calls report success
// or an empty choice, so code that uses them carries on without a window system.
class RecordingDesktop final : public Desktop {
public:
    bool openURL(const std::string&) override { return true; }
    bool openFile(const std::filesystem::path&) override { return true; }
    void copyToClipboard(const std::string&) override {}
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> chooseFilesToOpen() override { return {}; }
    // Appends instead of overwriting, so a test can check the last count shown and also how often
    // it was sent.
    void setLauncherCount(int count) override { counts.push_back(count); }
    std::vector<int> counts;
};

class Selection : public ::testing::Test, public MailboxFixture {
protected:
    // Leaves three inbox messages and one archived message synced into the store, with the inbox
    // selected and the loop idle. Tests rely on this state: inbox counts start at three, and later
    // deliveries to the inbox follow these three.
    void SetUp() override {
        FakeIMAPSession& server = addAccount(alice);
        servers[alice] = &server;
        for (int n = 1; n <= 3; ++n) {
            deliver(server, "INBOX", mailHeader("in" + std::to_string(n), "Inbox " + std::to_string(n), n));
        }
        deliver(server, "Archive", mailHeader("ar1", "Archived one", 10));
        sync(alice, "INBOX");
        sync(alice, "Archive");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        loop.runUntilIdle();
    }

    // Gives the store's row id behind a place in the visible list. The index must be in range and
    // the row must have been stored, since the optional id is read unchecked.
    std::int64_t listed(std::size_t index) const { return *model->messages->at(index).id; }
    FakeIMAPSession& serverOf(const std::string& email) { return *servers.at(email); }

    // Plain pointers to the servers made by addAccount; this map does not own them.
    std::map<std::string, FakeIMAPSession*> servers;
};

// The steps run on one model and build on each other: the selection left by one step is the
// starting point of the next, so their order matters.
TEST_F(Selection, OnlyAChangeOfTheSingleSelectedRowOpensOrEmptiesTheReader) {
    ASSERT_EQ(model->messages->size(), 3u);
    const std::int64_t a = listed(0);
    const std::int64_t b = listed(1);
    const std::int64_t c = listed(2);
    StoredBody untouched;
    // A marker that no step's selected rows use. If it is still in the body afterwards, the reader
    // was neither reloaded nor emptied.
    untouched.messageRowID = -5;

    struct Step {
        std::set<std::int64_t> selection;
        // The row whose body the reader shows afterwards; none: emptied; -5: left as it was.
        std::optional<std::int64_t> shows;
    };
    const std::vector<Step> steps = {
        {{a}, a},        // none to one: opens
        {{a, b}, {}},    // one to two: the reader is emptied
        {{a, b, c}, -5}, // two to three: nothing
        {{b}, b},        // three to one: opens
        {{b}, -5},       // the same set again: nothing
    };
    for (const Step& step : steps) {
        // The marker is put back before the selection changes. Without it, the last step could not
        // tell a body left alone from the same body opened again.
        model->body = untouched;
        model->selection = step.selection;
        loop.runUntilIdle();
        SCOPED_TRACE(step.selection.size());
        if (step.shows) {
            ASSERT_TRUE(model->body->has_value());
            EXPECT_EQ(model->body.get()->messageRowID, *step.shows);
        } else {
            EXPECT_FALSE(model->body->has_value());
        }
    }
}

TEST_F(Selection, AFolderSwitchResetsPagingPreviewsSearchAndSelectionThenReloadsAndSyncs) {
    // Gives the fields that a folder switch resets a value other than their resting one, so that
    // the checks below cannot pass by accident.
    model->selectMessage(listed(0));
    model->previewQueue = model->messages->toVector();
    model->previewRequested = {1, 2};
    model->previewFailed = {3};
    model->listLimit = 700;
    model->loadingOlder = true;
    model->searchText = std::string("plans");
    loop.runUntilIdle();

    // No loop run follows until the checks are done, so the resets, the new list and the status
    // text must all be in place when the assignment returns.
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    EXPECT_TRUE(model->previewQueue->empty());
    EXPECT_TRUE(model->previewRequested->empty());
    EXPECT_TRUE(model->previewFailed->empty());
    // The limit falls from 700 back to 500, the starting size of a list.
    EXPECT_EQ(model->listLimit.get(), 500);
    EXPECT_FALSE(model->loadingOlder.get());
    EXPECT_EQ(model->searchText.get(), "");
    EXPECT_TRUE(model->selection->empty());
    EXPECT_EQ(subjects(), std::vector<std::string>{"Archived one"});
    EXPECT_EQ(model->status.get(), "Syncing Archive...");
    EXPECT_TRUE(model->pushTask.get());
    // The folder's watch would wait for the server's signals; stop it.
    model->pushTask->cancel();
    loop.runUntilIdle();

    // The same folder again changes nothing; a name differing in letter case is another folder.
    NotificationCount messages(model->messages);
    // 900 marks the limit: it survives when the same folder is assigned again and drops to 500 on
    // a real switch.
    model->listLimit = 900;
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    EXPECT_EQ(model->listLimit.get(), 900);
    model->selectedFolder = FolderRef::folder(alice, "archive");
    EXPECT_EQ(model->listLimit.get(), 500);
    // Two assignments give one notification: none for the repeated Archive and one for the
    // lower-case name, whose list is empty.
    EXPECT_EQ(messages.count, 1);
    EXPECT_TRUE(model->messages->empty());

    // The inbox is watched by its own loop: selecting it starts no one-folder sync.
    model->status = std::string();
    // The status was blanked just before, so a sync started here would show its text.
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    EXPECT_EQ(model->status.get(), "");
}

TEST_F(Selection, OpeningAConversationMarksItsUnreadMessagesReadWithoutAnOffer) {
    // Moves away from the inbox so that selecting it again, after the new mail is synced, is a
    // real switch that rebuilds the list.
    model->selectedFolder = FolderRef::folder(alice, "Archive");
    std::string previous;
    for (int n = 1; n <= 3; ++n) {
        RemoteHeader header = mailHeader("t" + std::to_string(n), "Plans", 60 - n);
        if (!previous.empty()) {
            // Links each message to the one before it: t2 answers t1 and t3 answers t2, which
            // makes a single conversation of three.
            header.inReplyTo = previous;
        }
        previous = *header.messageID;
        deliver(serverOf(alice), "INBOX", header);
    }
    sync(alice, "INBOX");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    const auto row = std::find_if(model->messages->begin(), model->messages->end(),
                                  [](const StoredMessage& message) { return message.subject == "Plans"; });
    ASSERT_NE(row, model->messages->end());
    // The list is rebuilt below; keep the id, not the row.
    const std::int64_t conversationRow = *row->id;
    ASSERT_EQ(model->conversationInfo->at(conversationRow).count, 3);

    // Drops the calls made by the earlier syncs, so the setFlag lists below hold only what opening
    // the conversation sends.
    serverOf(alice).clearCalls();
    model->selectMessage(conversationRow);
    loop.runUntilIdle();
    std::set<std::int64_t> plans;
    for (const StoredMessage& message : store->fetchMessages(alice, "INBOX", 10)) {
        // Checks both directions at once: the three Plans messages must be read and the three
        // Inbox messages must still be unread.
        EXPECT_EQ(message.seen, message.subject == "Plans") << message.subject;
        if (message.subject == "Plans") {
            plans.insert(*message.id);
        }
    }
    // Their notifications are taken back at once.
    ASSERT_EQ(notifier->removed.size(), 1u);
    // Compared as sets, because the order in which the rows are taken back does not matter.
    EXPECT_EQ(std::set<std::int64_t>(notifier->removed[0].begin(), notifier->removed[0].end()), plans);
    EXPECT_EQ(model->conversation->size(), 3u);
    // The counts after the mark, taken on a worker, are those of the store.
    EXPECT_EQ(model->unread->at(FolderRef::folder(alice, "INBOX")), 3);
    EXPECT_EQ(model->unread->at(FolderRef::allInboxes()), 3);
    EXPECT_EQ(model->tabCounts->at(MailCategory::primary),
              store->countUnreadByCategory({{alice, "INBOX"}}).at(MailCategory::primary));
    EXPECT_FALSE(model->undoOffer->has_value());
    // One read mark for the three, sent at once.
    EXPECT_EQ(serverOf(alice).calls("setFlag"), std::vector<std::string>{"setFlag seen on 4,5,6"});
    EXPECT_TRUE(store->fetchPendingChanges(alice).empty());

    // Read messages queue nothing.
    model->selectMessage(std::nullopt);
    model->selectMessage(conversationRow);
    loop.runUntilIdle();
    EXPECT_EQ(serverOf(alice).calls("setFlag").size(), 1u);
}

// The second model borrows the store, accounts and runtimes of the fixture's model, so it counts
// the same three unread messages but reports to its own recording desktop.
TEST_F(Selection, SmartCountsAreWrittenInPlaceOnEveryRefreshAndTheLauncherShowsUnreadPrimary) {
    const auto desktop = std::make_shared<RecordingDesktop>();
    AppModel::Environment environment;
    environment.loop = &loop;
    environment.defaults = &defaults;
    environment.dataFolder = folder.path();
    environment.secrets = secrets;
    environment.desktop = desktop;
    const auto windowed = AppModel::make(environment);
    windowed->store = store;
    windowed->accounts = model->accounts.get();
    windowed->runtimes = model->runtimes.get();
    windowed->selectedFolder = FolderRef::allInboxes();
    loop.runUntilIdle();

    EXPECT_EQ(windowed->unread->at(FolderRef::allInboxes()), 3);
    EXPECT_EQ(windowed->unread->at(FolderRef::folder(alice, "INBOX")), 3);
    EXPECT_EQ(windowed->unread->at(FolderRef::flagged()), 0);
    ASSERT_FALSE(desktop->counts.empty());
    EXPECT_EQ(desktop->counts.back(), 3);

    // Starts counting after the first refresh has settled, so only the explicit refresh below is
    // measured.
    NotificationCount unread(windowed->unread);
    const std::size_t shown = desktop->counts.size();
    windowed->refreshSmartMailboxCounts();
    // The refresh gives four notifications although no count has changed: the entries are written
    // one by one, without a comparison with the old value.
    EXPECT_EQ(unread.count, 4);
    EXPECT_EQ(desktop->counts.size(), shown + 1);

    // The terminal client's model has no launcher to update.
    const auto terminal = AppModel::make(environment);
    terminal->headless = true;
    terminal->store = store;
    terminal->runtimes = model->runtimes.get();
    const std::size_t before = desktop->counts.size();
    terminal->refreshSmartMailboxCounts();
    EXPECT_EQ(desktop->counts.size(), before);
    EXPECT_EQ(terminal->unread->at(FolderRef::waiting()), 0);
}

// Covers how a label is chosen. A display name that merely repeats the address is not used, and an
// address without an account is shown as it is.
TEST(SelectionNames, AccountLabelsAndFolderTitles) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    auto account = [](std::string email, std::string name) {
        AccountConfig config;
        config.email = std::move(email);
        config.displayName = std::move(name);
        return config;
    };
    model->accounts = std::vector<AccountConfig>{account("ann@fastmail.com", "ann@fastmail.com")};
    EXPECT_EQ(model->accountLabel("ann@fastmail.com"), "Fastmail");
    // With a single account the folder name is enough; with several accounts, as below, the
    // address is added to tell equal folder names apart.
    EXPECT_EQ(model->folderTitle(FolderRef::folder("ann@fastmail.com", "INBOX")), "INBOX");
    EXPECT_EQ(model->folderTitle(std::nullopt), "Tolvex Mail");
    EXPECT_EQ(model->folderTitle(FolderRef::allInboxes()), "All inboxes");
    EXPECT_EQ(model->folderTitle(FolderRef::waiting()), "Waiting for Reply");

    model->accounts =
        std::vector<AccountConfig>{account("ann@gmail.com", ""), account("BOB.smith@gmail.com", ""),
                                   account("work@corp.example", "Work Mail")};
    EXPECT_EQ(model->accountLabel("ann@gmail.com"), "Ann");
    // Without a display name the label here is the part before the at sign, with its first letter
    // in upper case and the rest in lower case: BOB.smith becomes Bob.smith.
    EXPECT_EQ(model->accountLabel("BOB.smith@gmail.com"), "Bob.smith");
    EXPECT_EQ(model->accountLabel("work@corp.example"), "Work Mail");
    EXPECT_EQ(model->accountLabel("stranger@example.org"), "stranger@example.org");
    EXPECT_EQ(model->folderTitle(FolderRef::folder("ann@gmail.com", "Archive")),
              "Archive \u2013 ann@gmail.com");
    // The address is added even when it belongs to no account in the list.
    EXPECT_EQ(model->folderTitle(FolderRef::folder("gone@example.org", "INBOX")),
              "INBOX \u2013 gone@example.org");
    EXPECT_EQ(model->accountIndex("work@corp.example"), 2u);
    // No count has been taken for this inbox, and that reads as zero.
    EXPECT_EQ(model->inboxUnreadCount("ann@gmail.com"), 0);
}

} // namespace
} // namespace tolvex::test
