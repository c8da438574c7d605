// What connecting an account sets up: the runtime, its folders, its tasks and the selection.
#include "app/ports/live_imap_connector.h"
#include "app/scripted_account.h"
#include "store/mail_store.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// The inbox is found by its role and a folder's role by its exact path, so "inbox" in lower case
// finds nothing. A folder without a role and an unknown path both give nullopt.
TEST(AccountRuntime, FolderLookupsAndStoppingTheTasks) {
    AccountRuntime runtime;
    // INBOX stands second, so inboxPath() cannot succeed by just taking the first folder.
    runtime.folders = {storedFolder("", "Archive", "archive"), storedFolder("", "INBOX", "inbox"),
                       storedFolder("", "Lists", std::nullopt)};
    EXPECT_EQ(runtime.inboxPath(), "INBOX");
    EXPECT_EQ(runtime.folderRole("Archive"), "archive");
    EXPECT_EQ(runtime.folderRole("Lists"), std::nullopt);
    EXPECT_EQ(runtime.folderRole("inbox"), std::nullopt);
    runtime.folders.pop_back();
    // The line before removed Lists; this one removes INBOX and leaves only Archive, so no folder
    // has the inbox role any more.
    runtime.folders.erase(runtime.folders.begin() + 1);
    EXPECT_EQ(runtime.inboxPath(), std::nullopt);
    runtime.stopTasks(); // absent tasks are fine
}

TEST(AccountRuntime, ConnectingRegistersTheRuntimeWithSortedFoldersTasksAndTheInboxSelected) {
    AccountsFixture fixture;
    // Neither in the expected order nor in alphabetical order, so the result INBOX, Sent, Archive
    // shows that the connect sorts them. The last entry, marked false, must be left out.
    fixture.connector->setFolders({{"Sent", FolderRole::sent, true},
                                   {"Archive", FolderRole::archive, true},
                                   {"INBOX", FolderRole::inbox, true},
                                   {"[Gmail]", std::nullopt, false}});
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    const auto runtime = fixture.connect(account);
    ASSERT_TRUE(runtime);
    std::vector<std::string> names;
    for (const StoredFolder& stored : runtime->folders) {
        names.push_back(stored.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"INBOX", "Sent", "Archive"}));
    EXPECT_TRUE(fixture.model->unread->contains(FolderRef::folder(account.email, "INBOX")));
    // An account with an inbox gets all four tasks; the one without an inbox in the loops test has
    // no inboxTask.
    EXPECT_TRUE(runtime->inboxTask && runtime->inboxCheckTask && runtime->backgroundTask &&
                runtime->snoozeTask);
    // With a single account its own inbox is selected; the next test covers two.
    EXPECT_EQ(fixture.model->selectedFolder.get(), FolderRef::folder(account.email, "INBOX"));
    EXPECT_EQ(fixture.model->status.get(), "");
    const auto syncer = fixture.connector->syncer(account.email);
    EXPECT_EQ(syncer->count("recoverInterruptedSends"), 1u);
    EXPECT_EQ(syncer->count("replayPendingChanges"), 1u);
    EXPECT_EQ(syncer->count("flushOutbox"), 2u); // the connect's own and the first snooze pass's
    EXPECT_TRUE(fixture.model->recoveredSends->contains(account.email));

    // A reconnect of the same account recovers nothing again and replaces the runtime.
    fixture.model->connectTasks.mutate([](auto& tasks) { tasks.clear(); });
    // The catch-up comes due after five seconds and connects the account again.
    fixture.model->scheduleCatchUp("wake", std::chrono::seconds(5));
    fixture.loop.advance(std::chrono::seconds(5));
    fixture.loop.runUntilIdle();
    // The local pointer still holds the replaced runtime, so its task can be asked after the
    // change.
    EXPECT_TRUE(runtime->inboxTask.isCancelled());
    // The reconnect made a new syncer with counts of its own, so 0 means that this connect skipped
    // the recovery. The entry in recoveredSends is what marks it as done.
    EXPECT_EQ(fixture.connector->syncer(account.email)->count("recoverInterruptedSends"), 0u);
}

TEST(AccountRuntime, WithTwoAccountsAllInboxesIsSelected) {
    AccountsFixture fixture;
    fixture.addAccount(AccountsFixture::account("ann@example.org"));
    fixture.addAccount(AccountsFixture::account("bob@example.org"));
    // Only one of the two accounts is connected, so the number of configured accounts decides the
    // selection and not the number of connected ones.
    fixture.connect(AccountsFixture::account("ann@example.org"));
    EXPECT_EQ(fixture.model->selectedFolder.get(), FolderRef::allInboxes());
}

// The whole domain after the @ is compared, without regard to case. A domain that only ends or
// begins with the name does not match, nor does a text without an @.
TEST(AccountRuntime, OnlyGmailAddressesLeaveTheSentCopyToTheServer) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ann@gmail.com", false},   {"Ann@GMAIL.COM", false},
        {"ann@notgmail.com", true}, {"ann@gmail.com.example.org", true},
        {"ann@example.org", true},  {"gmail.com", true},
    };
    for (const auto& [address, saves] : cases) {
        EXPECT_EQ(AppModel::savesSentCopy(address), saves) << address;
    }
    AccountsFixture fixture;
    fixture.addAccount(AccountsFixture::account("ann@gmail.com", false));
    fixture.connect(AccountsFixture::account("ann@gmail.com", false));
    EXPECT_EQ(fixture.connector->transports(), std::vector<bool>{false});
    // The connect hands the same answer on to the connector, which recorded one syncer made
    // without saving sent copies.
    EXPECT_EQ(fixture.connector->sentCopies(), std::vector<bool>{false});
}

TEST(AccountRuntime, AFailedRecoveryOfInterruptedSendsIsTriedAgainAtTheNextConnect) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    // Set before the connect, since it applies to the next syncer made.
    fixture.connector->failRecoveriesOfNextSyncer(1);
    const auto runtime = fixture.connect(account);
    // A runtime is still returned although the connect did not complete, so the status and
    // recoveredSends tell the failure.
    ASSERT_TRUE(runtime);
    EXPECT_EQ(fixture.model->status.get(), "ann@example.org: could not connect, retrying");
    // Not recorded as recovered, which is what makes the next connect try again.
    EXPECT_FALSE(fixture.model->recoveredSends->contains(account.email));

    fixture.model->scheduleCatchUp("wake", std::chrono::seconds(5));
    fixture.loop.advance(std::chrono::seconds(5));
    fixture.loop.runUntilIdle();
    // This is the second connect's syncer, so its single call is the repeated recovery.
    EXPECT_EQ(fixture.connector->syncer(account.email)->count("recoverInterruptedSends"), 1u);
    EXPECT_TRUE(fixture.model->recoveredSends->contains(account.email));
}

TEST(AccountRuntime, AMoveQueuedJustBeforeTheConnectIsCommittedWhenItComesDue) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    // As the command line queues an archive, due later, while nothing runs that would commit it.
    fixture.model->store.get()->enqueueChange(PendingChange(account.email, "INBOX", PendingChange::Kind::move,
                                                            {1}, "Archive",
                                                            currentTimestamp() + std::chrono::seconds(30)));
    const auto runtime = fixture.connect(account);
    ASSERT_TRUE(runtime);
    const auto syncer = fixture.connector->syncer(account.email);
    // The replay at the connect comes 30 seconds too early for the move.
    EXPECT_EQ(syncer->count("replayPendingChanges"), 1u);
    // One second past the due time. The second replay shows that the connect also arranged for a
    // change it found waiting in the store.
    fixture.loop.advance(std::chrono::seconds(31));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(syncer->count("replayPendingChanges"), 2u);
}

TEST(AccountRuntime, UnencryptedMailToAnotherComputerIsRefusedWithTheClientsReason) {
    ModelFixture base;
    AppModel::Environment environment = base.makeModel()->environment();
    // The live connector and not the scripted one, because the refusal has to come from the real
    // client code.
    environment.connector = std::make_shared<LiveIMAPConnector>();
    const auto model = AppModel::make(environment);
    runToEnd(base.loop, AppModel::openStore(model));
    AccountConfig account = AccountsFixture::account("ann@example.org");
    // Only the host changes; the fixture's account is unencrypted, which is accepted for this
    // computer alone.
    account.imap.host = "mail.example.org";
    model->accounts = std::vector<AccountConfig>{account};
    base.secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());
    model->startConnectTask(account);
    base.loop.runUntilIdle();
    // The refusal is handled like any failed connect, with a retry, while the reason goes to
    // lastError.
    EXPECT_EQ(model->status.get(), "ann@example.org: could not connect, retrying");
    ASSERT_TRUE(model->lastError->has_value());
    EXPECT_NE(model->lastError->value().find("Unencrypted connections are only allowed to this computer"),
              std::string::npos);
    // Nothing went out: not even a ledger row.
    EXPECT_TRUE(model->store.get()->fetchNetworkEvents(10).empty());
}

} // namespace
} // namespace tolvex::test
