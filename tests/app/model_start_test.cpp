// Start-up: the first-run decision, the database key and opening the store.
#include "app/model_fixture.h"
#include "net/network_ledger.h"
#include "platform/libsecret_store.h"
#include "platform/lock_default_keyring.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <fstream>
#include <sstream>

namespace tolvex::test {
namespace {

// Reads in binary so that two results can be compared byte for byte. A file that cannot be opened
// gives an empty string, so a caller has to rule that out before it compares.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

TEST(ModelStart, WithoutAccountsTheFirstRunOrTheAddAccountSheetIsShown) {
    struct Case {
        const char* name;
        bool onboardingDone;
        bool headless;
        std::optional<std::string> accountsFile;
        bool onboarding;
        bool addAccount;
    };
    // Exactly one of the two is shown in each case: onboarding only if it is neither done nor
    // ruled out by a headless model, and the sheet for adding an account otherwise. An accounts
    // file that cannot be decoded leads to the same choice as no file and sets no error.
    const std::vector<Case> cases = {
        {"first start of the window app", false, false, std::nullopt, true, false},
        {"onboarding already done", true, false, std::nullopt, false, true},
        {"terminal client", false, true, std::nullopt, false, true},
        {"an undecodable accounts file counts as none", false, false, R"([{"email":"a@b.org"}])", true,
         false},
    };
    for (const Case& testCase : cases) {
        ModelFixture fixture;
        if (testCase.onboardingDone) {
            fixture.defaults.set("onboardingDone", true);
        }
        if (testCase.accountsFile) {
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before the model starts.
            std::ofstream(fixture.folder / "accounts.json") << *testCase.accountsFile;
        }
        const auto model = fixture.makeModel();
        // Has to be set before the start, which makes the choice between the two.
        model->headless = testCase.headless;
        ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(model)).done) << testCase.name;
        EXPECT_TRUE(model->started.get()) << testCase.name;
        EXPECT_TRUE(model->accountsLoaded.get()) << testCase.name;
        EXPECT_TRUE(model->store.get()) << testCase.name;
        EXPECT_EQ(model->showOnboarding.get(), testCase.onboarding) << testCase.name;
        EXPECT_EQ(model->showAddAccount.get(), testCase.addAccount) << testCase.name;
        EXPECT_TRUE(model->connectTasks->empty()) << testCase.name;
        EXPECT_FALSE(model->lastError->has_value()) << testCase.name;
    }
}

TEST(ModelStart, TheFirstStartMakesTheKeyAndTheDatabaseThatTheNextStartReopens) {
    ModelFixture fixture;
    {
        // The block gives up this model before the next one opens the same database file.
        const auto model = fixture.makeModel();
        ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(model)).done);
        ASSERT_FALSE(model->lastError->has_value()) << **model->lastError;
        const std::optional<std::string> key = fixture.secrets->read(Keychain::storeKeyService, "default");
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->size(), 32u);
        EXPECT_EQ(fixture.secrets->itemCount(), 1u);
        ASSERT_TRUE(std::filesystem::exists(fixture.folder / "mail.sqlite"));
        MailTemplate saved;
        saved.name = "Thanks";
        saved.body = "Thank you!";
        // Reading this template back below shows that the second start opened the same database
        // with the same key. Had it made new ones, the list of templates would be empty.
        model->store.get()->saveTemplate(saved);
    }
    const auto again = fixture.makeModel();
    ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(again)).done);
    EXPECT_FALSE(again->lastError->has_value());
    EXPECT_EQ(fixture.secrets->itemCount(), 1u);
    ASSERT_EQ(again->templates->size(), 1u);
    EXPECT_EQ(again->templates->front().name, "Thanks");

    // A second start of a model that has started changes nothing.
    again->status = "kept";
    ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(again)).done);
    EXPECT_EQ(again->status.get(), "kept");
}

TEST(ModelStart, RacingOpenersEndWithOneStoreAndOneLedger) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // The counters are attached before either opener runs, so they see every change of the store
    // and the ledger.
    NotificationCount stores(model->store);
    NotificationCount ledgers(model->ledger);
    auto first = std::make_shared<Outcome<bool>>();
    auto second = std::make_shared<Outcome<bool>>();
    // Both openers are queued before the loop runs, so the second can begin while the first is
    // still waiting for the key or the file.
    spawn(fixture.loop, recordVoid(AppModel::openStore(model), first));
    spawn(fixture.loop, recordVoid(AppModel::openStore(model), second));
    fixture.loop.runUntil([&] { return first->done && second->done; });
    EXPECT_TRUE(first->value && second->value);
    // Both report success, yet the store was set once: the later opener has to take the store that
    // is there and not put its own in its place.
    EXPECT_EQ(stores.count, 1);
    EXPECT_EQ(ledgers.count, 1);
    // The ledger must write to the very store the model kept, not to one that lost the race.
    EXPECT_EQ(model->ledger.get()->store(), model->store.get());
    EXPECT_EQ(fixture.secrets->itemCount(), 1u);
}

TEST(ModelStart, AKeyThatCannotBeUsedIsReportedAndNothingIsReplaced) {
    // The mail of an earlier start, whose key is then lost, damaged or unreachable.
    struct Case {
        const char* name;
        std::function<void(MemorySecretStore&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"key item deleted",
         [](MemorySecretStore& secrets) { secrets.deleteItem(Keychain::storeKeyService, "default"); },
         "The database key is missing from the keyring; the mail database was left untouched."},
        {"key of the wrong length",
         [](MemorySecretStore& secrets) { secrets.save("short", Keychain::storeKeyService, "default"); }, ""},
        {"keyring locked",
         [](MemorySecretStore& secrets) { secrets.setFailure(KeychainFailure(2, "The keyring is locked.")); },
         "Keychain error 2: The keyring is locked."},
    };
    for (const Case& testCase : cases) {
        ModelFixture fixture;
        // An undisturbed first start creates the key and the database that the case then has to
        // leave alone.
        ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(fixture.makeModel())).done);
        const std::string before = fileBytes(fixture.folder / "mail.sqlite");
        ASSERT_FALSE(before.empty());
        // Lifts a failure set by the case before it reads, since the locked keyring would refuse
        // the read. That also undoes the case, so the change has to be made again before the start
        // under test.
        const auto storedKey = [&] {
            fixture.secrets->setFailure(std::nullopt);
            return fixture.secrets->read(Keychain::storeKeyService, "default");
        };
        // Each change may be made twice: the key is read in between, while the keyring is open.
        testCase.change(*fixture.secrets);
        // What must still be there afterwards differs by case: no key after the deletion, "short"
        // for the wrong length, and the original key for the locked keyring.
        const std::optional<std::string> keyBefore = storedKey();
        testCase.change(*fixture.secrets);

        const auto model = fixture.makeModel();
        ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(model)).done) << testCase.name;
        EXPECT_EQ(model->status.get(), "Error") << testCase.name;
        ASSERT_TRUE(model->lastError->has_value()) << testCase.name;
        // An empty text in the table means that only the presence of an error is checked, not its
        // wording.
        if (!testCase.error.empty()) {
            EXPECT_EQ(**model->lastError, testCase.error) << testCase.name;
        }
        // A failed start still counts as started, but leaves no store and no loaded accounts
        // behind.
        EXPECT_TRUE(model->started.get());
        EXPECT_FALSE(model->store.get()) << testCase.name;
        EXPECT_FALSE(model->accountsLoaded.get()) << testCase.name;
        // The file must match byte for byte and the key must be as it was: a new key written over
        // the old one would leave the existing mail unreadable for good, even if the keyring were
        // only locked.
        EXPECT_EQ(fileBytes(fixture.folder / "mail.sqlite"), before) << testCase.name;
        EXPECT_EQ(storedKey(), keyBefore) << testCase.name;
    }
}

TEST(ModelStart, FinishingOnboardingIsRemembered) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    model->showOnboarding = true;
    model->finishOnboarding();
    EXPECT_FALSE(model->showOnboarding.get());
    // This is the same default that decides the first-run case above, so the next start does not
    // show onboarding again.
    EXPECT_TRUE(fixture.defaults.boolForKey("onboardingDone"));
}

TEST(ModelStartKeyring, TheKeyLivesInTheSecretServiceAndALockedCollectionChangesNothing) {
    if (!PrivateKeyring::available()) {
        TOLVEX_PEER_MISSING("dbus-daemon and gnome-keyring-daemon are not installed");
    }
    // Stands before everything that may reach the Secret Service, so that the key is written to
    // this keyring.
    PrivateKeyring keyring;
    ModelFixture fixture;
    AppModel::Environment environment = fixture.makeModel()->environment();
    // Only the secret store is exchanged. The rest of the environment stays that of the fixture,
    // so the database still lands in its folder.
    environment.secrets = std::make_shared<LibsecretStore>();
    {
        const auto model = AppModel::make(environment);
        ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(model)).done);
        ASSERT_FALSE(model->lastError->has_value()) << **model->lastError;
    }
    // The lookup runs in another program, so a hit shows that the key is in the service and not
    // just held by this process. wc prints the length, 32 bytes, which keeps the key itself out of
    // the test output.
    const CommandResult lookup =
        runCommand("secret-tool lookup service com.orvand.tolvexmail.store-key account default | wc -c");
    EXPECT_EQ(lookup.output, "32\n");
    const std::string before = fileBytes(fixture.folder / "mail.sqlite");

    test::lockDefaultKeyring();
    const auto locked = AppModel::make(environment);
    ASSERT_TRUE(runToEnd(fixture.loop, AppModel::startModel(locked)).done);
    ASSERT_TRUE(locked->lastError->has_value());
    // A result of 0 from rfind with position 0 means that the text begins with this prefix. The
    // code and wording after it come from the keyring and are not fixed here.
    EXPECT_EQ(locked->lastError->value().rfind("Keychain error ", 0), 0u) << **locked->lastError;
    EXPECT_EQ(locked->status.get(), "Error");
    EXPECT_FALSE(locked->store.get());
    // A key that cannot be read must not be taken for a first start, which would create a new key
    // and database.
    EXPECT_EQ(fileBytes(fixture.folder / "mail.sqlite"), before);
}

} // namespace
} // namespace tolvex::test
