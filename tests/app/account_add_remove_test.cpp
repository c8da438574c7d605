// Adding an account to the accounts file and removing one from every place it occupies.
#include "app/accounts/accounts_file.h"
#include "app/agent_visibility.h"
#include "app/scripted_account.h"
#include "app/theme/theme_settings.h"
#include "platform/libsecret_store.h"
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace tolvex::test {
namespace {

// All the removal tests take ann away. Bob and cat are the accounts that may be left, so what
// still belongs to them shows whether a removal reached too far.
const std::string ann = "ann@example.org";
const std::string bob = "bob@example.net";
const std::string cat = "cat@example.com";

// Keeps the order of the list, so the comparisons below check the order of the accounts as well as
// which ones are there.
std::vector<std::string> emails(const std::vector<AccountConfig>& accounts) {
    std::vector<std::string> found;
    for (const AccountConfig& account : accounts) {
        found.push_back(account.email);
    }
    return found;
}

// Loads the file afresh, so it tells what is on disk and not what the model holds in memory. A
// missing or unreadable file also gives an empty list, so an empty result alone does not prove
// that the file was written.
std::vector<std::string> fileEmails(const AppModel& model) {
    return emails(AccountsFile(model.accountsFile()).load().accounts);
}

// In the accounts file, with a saved password.
void configure(AccountsFixture& fixture, const AccountConfig& account) {
    // The password goes under the account's credential key, not under its address. A removal has
    // to look for it under that same key.
    fixture.model->addAccount(account);
    fixture.model->keychain().save("secret", Keychain::imapPasswordService, account.credentialKey());
}

// Starting the task does not connect by itself: the loop has to run until the account's runtime is
// registered under its address. Running it until idle afterwards lets the work that follows a
// connection settle before the test goes on.
void connect(AccountsFixture& fixture, const AccountConfig& account) {
    fixture.model->startConnectTask(account);
    fixture.loop.runUntil([&] { return fixture.model->runtimes->contains(account.email); });
    fixture.loop.runUntilIdle();
}

// Runs the removal to its end on the fixture's loop, then lets what it left queued finish. The
// ASSERT leaves only this helper when it fails; the calling test continues with its own checks.
void remove(AccountsFixture& fixture, const AccountConfig& account) {
    ASSERT_TRUE(runToEnd(fixture.loop, AppModel::removeAccount(fixture.model, account)).value);
    fixture.loop.runUntilIdle();
}

TEST(AccountAdd, ReplacesTheEntryWithTheSameAddressAtTheEndAndKeepsAnUnreadableFileAside) {
    AccountsFixture fixture;
    AppModel& model = *fixture.model;
    // Opened by hand, so that finding it closed below proves that adding an account closes it.
    model.showAddAccount = true;
    model.addAccount(AccountsFixture::account(ann));
    model.addAccount(AccountsFixture::account(bob));
    // Same address as the first entry, other display name. The list goes from ann, bob to bob,
    // ann: the old entry is dropped and the new one is appended, not edited in place.
    AccountConfig renamed = AccountsFixture::account(ann);
    renamed.displayName = "Ann";
    model.addAccount(renamed);
    EXPECT_EQ(fileEmails(model), (std::vector<std::string>{bob, ann}));
    EXPECT_EQ(AccountsFile(model.accountsFile()).load().accounts.back().displayName, "Ann");
    EXPECT_EQ(model.accounts.get(), AccountsFile(model.accountsFile()).load().accounts);
    EXPECT_FALSE(model.showAddAccount.get());
    EXPECT_FALSE(model.lastError->has_value());

    // The file is the base, not the list in memory; one that does not read is moved aside, not lost.
    std::ofstream(model.accountsFile()) << "[{\"email\": 1}]";
    // The number where an address is expected makes the file unreadable, so the base is an empty
    // list. Bob and ann are still in the model's memory at this point, yet only cat may be in the
    // file and in memory afterwards.
    model.addAccount(AccountsFixture::account(cat));
    EXPECT_EQ(fileEmails(model), (std::vector<std::string>{cat}));
    EXPECT_EQ(emails(model.accounts.get()), (std::vector<std::string>{cat}));
    // The account was added, but the error is set all the same, since the earlier list is no
    // longer in use.
    ASSERT_TRUE(model.lastError->has_value());
    // The name of the copy is known only by its prefix, so the folder is searched for it. There
    // must be exactly one copy, holding the damaged text unchanged.
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder.path())) {
        if (entry.path().filename().string().starts_with("accounts.json.unreadable-")) {
            std::ifstream file(entry.path());
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "[{\"email\": 1}]");
            ++kept;
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST(AccountAdd, AFileThatCannotBeWrittenChangesNothing) {
    AccountsFixture fixture;
    AppModel::Environment environment = fixture.model->environment();
    // Neither of these two directories exists, so the accounts file cannot be created there.
    environment.dataFolder = fixture.folder / "missing" / "folder";
    const auto model = AppModel::make(environment);
    model->showAddAccount = true;
    // The failure has to come before the model changes: the list in memory stays empty and the
    // sheet stays open, so both still agree with the disk.
    EXPECT_THROW(model->addAccount(AccountsFixture::account(ann)), AccountsFile::Failure);
    EXPECT_TRUE(model->accounts->empty());
    EXPECT_TRUE(model->showAddAccount.get());
}

TEST(AccountRemove, TheSelectionAfterwardsFollowsTheAccountsLeft) {
    // One removal of ann, with the state before it and the selection expected after it. An empty
    // optional stands for no selected folder.
    struct Case {
        const char* name;
        std::vector<std::string> configured;
        // Accounts connected (the others are configured only).
        std::vector<std::string> connected;
        std::optional<FolderRef> selected;
        std::optional<FolderRef> expected;
    };
    // With one account left, All Inboxes gives way to that account's INBOX, or to no selection if
    // it is not connected. With two left, All Inboxes stays, and it also replaces a folder of the
    // removed account. A folder of another account is not touched.
    const std::vector<Case> cases = {
        {"one of two from All Inboxes, the other connected",
         {ann, bob},
         {ann, bob},
         FolderRef::allInboxes(),
         FolderRef::folder(bob, "INBOX")},
        {"one of two from All Inboxes, the other not connected",
         {ann, bob},
         {ann},
         FolderRef::allInboxes(),
         std::nullopt},
        {"one of three keeps All Inboxes",
         {ann, bob, cat},
         {ann, bob, cat},
         FolderRef::allInboxes(),
         FolderRef::allInboxes()},
        {"a folder of the removed account, two left",
         {ann, bob, cat},
         {ann, bob, cat},
         FolderRef::folder(ann, "Sent"),
         FolderRef::allInboxes()},
        {"a folder of another account stays",
         {ann, bob},
         {ann, bob},
         FolderRef::folder(bob, "Sent"),
         FolderRef::folder(bob, "Sent")},
    };
    for (const Case& testCase : cases) {
        // A new fixture for each case, so no account, runtime or selection carries over from the
        // one before.
        AccountsFixture fixture;
        for (const std::string& address : testCase.configured) {
            configure(fixture, AccountsFixture::account(address));
        }
        // In the second case bob is configured but has no runtime, which is why his INBOX cannot
        // be selected after the removal.
        for (const std::string& address : testCase.connected) {
            connect(fixture, AccountsFixture::account(address));
        }
        // Set after connecting, so the removal starts from exactly this folder whatever the
        // connections did to the selection.
        fixture.model->selectedFolder = testCase.selected;
        // Filled so that the check for an empty selection means something, also in the cases where
        // the selected folder stays the same.
        fixture.model->selection = {1, 2};
        remove(fixture, AccountsFixture::account(ann));
        EXPECT_EQ(fixture.model->selectedFolder.get(), testCase.expected) << testCase.name;
        EXPECT_TRUE(fixture.model->selection->empty()) << testCase.name;
        EXPECT_FALSE(fixture.model->runtimes->contains(ann)) << testCase.name;
        // At least one account is left in each of these cases, so the sheet for adding one must
        // not open.
        EXPECT_FALSE(fixture.model->showAddAccount.get()) << testCase.name;
        EXPECT_EQ(fixture.model->status.get(), "Removed " + ann + " from this computer") << testCase.name;
    }
}

TEST(AccountRemove, TheOnlyAccountLeavesAnEmptyFileAndTheAddAccountSheet) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account(ann);
    configure(fixture, account);
    connect(fixture, account);
    StoredMessage message;
    message.accountID = ann;
    message.mailbox = "INBOX";
    message.uid = 1;
    fixture.model->store.get()->saveMessages({message});
    // Brings the saved message into the visible list. The assertion after it makes sure that the
    // list had something to lose when it is found empty later.
    fixture.model->reloadMessageList(true);
    ASSERT_FALSE(fixture.model->messages->empty());
    // Items already gone are no failure.
    fixture.secrets->deleteItem(Keychain::imapPasswordService, account.credentialKey());
    remove(fixture, account);
    EXPECT_TRUE(fixture.model->accounts->empty());
    EXPECT_TRUE(fileEmails(*fixture.model).empty());
    // Needed beside the check for an empty list, because a missing file would load as empty too.
    EXPECT_TRUE(std::filesystem::exists(fixture.model->accountsFile()));
    EXPECT_TRUE(fixture.model->messages->empty());
    EXPECT_TRUE(fixture.model->showAddAccount.get());
    EXPECT_FALSE(fixture.model->selectedFolder->has_value());
    EXPECT_FALSE(fixture.model->lastError->has_value());
    EXPECT_EQ(fixture.model->status.get(), "Removed " + ann + " from this computer");
    // Dropping the runtime is not enough: the session that connecting opened must have been
    // closed.
    EXPECT_TRUE(fixture.connector->sessions().front()->isClosed());
}

TEST(AccountRemove, TheSharedThemeForgetsTheColourInMemoryAndInTheFile) {
    AccountsFixture base;
    // Points the standard settings into the temporary folder. The last argument replaces a value
    // that is already set.
    setenv("XDG_CONFIG_HOME", (base.folder / "config").c_str(), 1);
    // Never the developer's own settings.
    ASSERT_EQ(UserDefaults::standard().file().string().rfind(base.folder.path().string(), 0), 0U);
    // The fixture's model is replaced by one on the standard settings, because the shared theme
    // writes there. Model and theme must work on the same settings for this test to show that they
    // agree.
    AppModel::Environment environment = base.model->environment();
    environment.defaults = &UserDefaults::standard();
    base.model = AppModel::make(environment);
    // The new model needs its own store opened before an account is connected to it.
    ASSERT_TRUE(runToEnd(base.loop, AppModel::openStore(base.model)).value);
    ThemeSettings& theme = ThemeSettings::shared();
    theme.accountColors = {{ann, 2}, {bob, 5}};
    const AccountConfig account = AccountsFixture::account(ann);
    configure(base, account);
    connect(base, account);

    remove(base, account);
    // The theme holds its own copy of the colours, so the entry has to go from memory and from the
    // settings. Bob's 5 must survive in both.
    EXPECT_EQ(*theme.accountColors, (ThemeSettings::AccountColors{{bob, 5}}));
    EXPECT_EQ(UserDefaults::standard().value("accountColors"), (nlohmann::json{{bob, 5}}));
    // A later choice does not bring the removed entry back.
    theme.accountColors = {{bob, 1}};
    EXPECT_EQ(UserDefaults::standard().value("accountColors"), (nlohmann::json{{bob, 1}}));
}

TEST(AccountRemove, AConnectTaskWaitingToRetryEndsWithoutAWord) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account(ann);
    configure(fixture, account);
    // Makes the first attempt fail, so the task is left waiting for its next try instead of ending
    // with a connection.
    fixture.connector->failNextAttempts({std::make_exception_ptr(std::runtime_error("connection refused"))});
    const TaskHandle task = fixture.model->startConnectTask(account);
    fixture.loop.runUntilIdle();
    // Exactly one attempt at this point shows that the task has failed once and is now waiting,
    // the state in which the removal has to catch it.
    ASSERT_EQ(fixture.connector->attempts().size(), 1u);
    remove(fixture, account);
    // Gives a retry that outlived the removal time to come due. The count of attempts must still
    // be 1 and the task must have ended.
    fixture.loop.advance(std::chrono::minutes(20));
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(fixture.connector->attempts().size(), 1u);
    EXPECT_FALSE(fixture.model->runtimes->contains(ann));
    // Neither the refused connection nor the end of the task may show up as an error, and the task
    // may not overwrite the status line of the removal.
    EXPECT_FALSE(fixture.model->lastError->has_value());
    EXPECT_EQ(fixture.model->status.get(), "Removed " + ann + " from this computer");
}

TEST(AccountRemove, RowsThatARunningSyncWritesAfterTheRemovalAreDeletedToo) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account(ann);
    configure(fixture, account);
    connect(fixture, account);
    // Syncer and store are taken as shared pointers before the removal, so the thread can go on
    // using them after the model has let go of the account's runtime.
    const std::shared_ptr<ScriptedSyncer> syncer = fixture.connector->syncer(ann);
    const std::shared_ptr<MailStore> store = fixture.model->store.get();

    StoredMessage first;
    first.accountID = ann;
    first.mailbox = "INBOX";
    first.uid = 1;
    store->saveMessages({first});

    // An operation of the account's syncer that still holds the session and writes when it ends, once
    // the removal has deleted the account's rows.
    std::atomic<bool> holding{false};
    // The order this forces: the operation starts, the removal deletes row 1, the operation sees
    // that and writes row 9, then it ends. Row 9 therefore comes after the first deletion, and
    // only a deletion after the operation's end can catch it.
    std::thread sync([&] {
        syncer->exclusive(false, [&] {
            holding = true;
            // The disappearance of row 1 is the signal that the removal has reached the database;
            // no other message passes between the two threads.
            while (store->fetchMessageByUID(ann, "INBOX", 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            StoredMessage late;
            late.accountID = ann;
            late.mailbox = "INBOX";
            late.uid = 9;
            store->saveMessages({late});
        });
    });
    // The removal may start only once the operation is running inside the syncer, otherwise it
    // could be over before the operation begins and the overlap would not be tested.
    while (!holding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    remove(fixture, account);
    // Joined before the check, so the late write has certainly happened by then.
    sync.join();
    EXPECT_FALSE(store->fetchMessageByUID(ann, "INBOX", 9).has_value());
}

// Every table with an account column, from the schema itself.
std::vector<std::string> accountTables(DatabaseQueue& database) {
    return database.read([](SQLConnection& db) {
        return db.fetchAll<std::string>("SELECT m.name FROM sqlite_schema m, pragma_table_info(m.name) c "
                                        "WHERE m.type = 'table' AND c.name = 'accountID' ORDER BY m.name");
    });
}

// Tables without a row of the account are kept with a count of 0, so two results can be compared
// as whole maps.
std::map<std::string, std::int64_t> rowsOf(DatabaseQueue& database, const std::string& account) {
    std::map<std::string, std::int64_t> counts;
    for (const std::string& table : accountTables(database)) {
        counts[table] = database.read([&](SQLConnection& db) {
            // A COUNT always gives one row, so the result can be dereferenced. The table name
            // cannot be a bound parameter and is quoted into the text; the address is bound.
            return *db.fetchOne<std::int64_t>(
                "SELECT COUNT(*) FROM " + SQLConnection::quoted(table) + " WHERE accountID = ?", account);
        });
    }
    return counts;
}

// Rows of the account in the tables the model and its sync engine fill.
void seedRows(MailStore& store, DatabaseQueue& database, const std::string& account) {
    StoredMessage message;
    message.accountID = account;
    message.mailbox = "INBOX";
    message.uid = 1;
    message.subject = "Hello";
    // Both IDs contain the address, so the two accounts seeded by the test share neither a message
    // nor a parent.
    message.messageID = "<1@" + account + ">";
    message.inReplyTo = "<root@" + account + ">";
    store.saveMessages({message});
    // The store assigns the row number, so it is read back after saving; the reply_dismissal row
    // below refers to it.
    const std::int64_t row = *store.fetchMessageByUID(account, "INBOX", 1)->id;
    // These tables get their row by plain SQL. The test demands at least one row in each table
    // with an accountID column, so a new table of that kind needs a row here as well.
    database.write([&](SQLConnection& db) {
        const std::string now = "2024-01-01 00:00:00.000";
        db.execute("INSERT INTO signature (accountID, text) VALUES (?, 'Regards')", account);
        db.execute("INSERT INTO pending_change (accountID, mailbox, kind, uidList, notBefore, createdAt) "
                   "VALUES (?, 'INBOX', 'flag', '1', ?, ?)",
                   account, now, now);
        db.execute("INSERT INTO outgoing (accountID, payload, state, notBefore, createdAt) "
                   "VALUES (?, x'00', 'queued', ?, ?)",
                   account, now, now);
        db.execute("INSERT INTO draft (accountID, payload, updatedAt) VALUES (?, x'00', ?)", account, now);
        db.execute("INSERT INTO network_event (at, accountID, kind, host, encrypted, detail) "
                   "VALUES (?, ?, 'imap', 'localhost', 1, '')",
                   now, account);
        db.execute("INSERT INTO snooze (accountID, messageID, originalMailbox, until, createdAt) "
                   "VALUES (?, '<s@x>', 'INBOX', ?, ?)",
                   account, now, now);
        db.execute("INSERT INTO agent_action (at, client, tool, summary, accountID, changed) "
                   "VALUES (?, 'cli', 'search', '', ?, 0)",
                   now, account);
        db.execute("INSERT INTO reply_dismissal (accountID, threadID, lastMessageRowID) VALUES (?, 't', ?)",
                   account, row);
    });
}

// Asks the keyring through a separate program, so the answer does not depend on the model or its
// secret store. Any failure of the tool also reads as "not there", which is why the test checks
// for items that must be present too.
bool keyringHas(const std::string& service, const std::string& account) {
    return runCommand("secret-tool lookup service " + shellQuote(service) + " account " + shellQuote(account))
               .exitCode == 0;
}

TEST(AccountRemoveKeyring, OneOfTwoAccountsLeavesNoRowNoSecretAndNoSettingOfIt) {
    if (!PrivateKeyring::available()) {
        TOLVEX_PEER_MISSING("dbus-daemon and gnome-keyring-daemon are not installed");
    }
    const CommandResult tool = runCommand("command -v secret-tool");
    if (tool.exitCode != 0) {
        TOLVEX_PEER_MISSING("secret-tool is not installed");
    }
    // Declared before the fixture and the libsecret store, so it is up before they use it and is
    // destroyed after them.
    PrivateKeyring keyring;
    AccountsFixture base;
    AppModel::Environment environment = base.model->environment();
    // A data folder of its own gives the new model a new database, whose key is kept in the
    // private keyring. The folder has to be created first.
    environment.dataFolder = base.folder / "keyring";
    std::filesystem::create_directories(environment.dataFolder);
    environment.secrets = std::make_shared<LibsecretStore>();
    base.model = AppModel::make(environment);
    AppModel& model = *base.model;
    ASSERT_TRUE(runToEnd(base.loop, AppModel::openStore(base.model)).value);

    const AccountConfig gone = AccountsFixture::account(ann);
    const AccountConfig kept = AccountsFixture::account(bob);
    // Both accounts get the same set of items, so whatever the removal takes from the wrong one is
    // noticed.
    for (const AccountConfig& account : {gone, kept}) {
        configure(base, account);
        // A second secret under the same credential key but another service: the removal has to
        // clear both services.
        model.keychain().save(R"({"accessToken":"a","expiresAt":0})", Keychain::oauthTokensService,
                              account.credentialKey());
        setHiddenFromAgents(model.defaults(), true, account.email);
        connect(base, account);
    }
    model.defaults().set("accountColors", nlohmann::json{{ann, 2}, {bob, 5}});
    // Without an unread count for ann beforehand, the loop over the counts at the end would prove
    // nothing.
    ASSERT_TRUE(model.unread->contains(FolderRef::folder(ann, "INBOX")));

    // The database is encrypted, so the test needs the model's own key to open a second connection
    // to the same file.
    const std::optional<std::string> key = model.keychain().readStoreKey();
    ASSERT_TRUE(key.has_value());
    DatabaseQueue database(EncryptedConnection::open((environment.dataFolder / "mail.sqlite").string(),
                                                     Bytes(key->begin(), key->end())));
    seedRows(*model.store.get(), database, ann);
    seedRows(*model.store.get(), database, bob);
    // Taken after both accounts are seeded and before the removal, as the state bob must still
    // have afterwards.
    const auto keptBefore = rowsOf(database, bob);
    // A table with no row for ann would pass the later check for 0 without testing anything, so a
    // gap in the seeding fails here and names the table.
    for (const auto& [table, count] : rowsOf(database, ann)) {
        EXPECT_GT(count, 0) << "the fixture has no row in " << table;
    }

    remove(base, gone);

    for (const auto& [table, count] : rowsOf(database, ann)) {
        EXPECT_EQ(count, 0) << table;
    }
    EXPECT_EQ(rowsOf(database, bob), keptBefore);
    EXPECT_FALSE(keyringHas(Keychain::imapPasswordService, gone.credentialKey()));
    EXPECT_FALSE(keyringHas(Keychain::oauthTokensService, gone.credentialKey()));
    EXPECT_TRUE(keyringHas(Keychain::imapPasswordService, kept.credentialKey()));
    EXPECT_TRUE(keyringHas(Keychain::oauthTokensService, kept.credentialKey()));
    // The store key belongs to no single account. If it went with ann, bob's mail could no longer
    // be decrypted.
    EXPECT_TRUE(keyringHas(Keychain::storeKeyService, Keychain::storeKeyAccount));
    EXPECT_EQ(fileEmails(model), (std::vector<std::string>{bob}));
    EXPECT_EQ(emails(model.accounts.get()), (std::vector<std::string>{bob}));
    EXPECT_EQ(model.defaults().value("accountColors"), (nlohmann::json{{bob, 5}}));
    EXPECT_EQ(model.defaults().stringArrayForKey(agentsHiddenAccountsKey), (std::vector<std::string>{bob}));
    // Goes over all the folders, since a count left under any mailbox of ann would be a leftover,
    // not just one for INBOX.
    for (const auto& [ref, count] : model.unread.get()) {
        EXPECT_NE(ref.account, ann);
    }
    EXPECT_TRUE(model.unread->contains(FolderRef::folder(bob, "INBOX")));
    EXPECT_EQ(model.runtimes->size(), 1u);
    EXPECT_TRUE(model.runtimes->contains(bob));
    EXPECT_FALSE(model.lastError->has_value());
    EXPECT_EQ(model.status.get(), "Removed " + ann + " from this computer");
}

} // namespace
} // namespace tolvex::test
