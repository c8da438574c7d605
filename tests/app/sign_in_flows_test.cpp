// The three sign-ins of the add-account sheet over a scripted connector, an in-memory keyring and a
// temporary accounts file.
#include "app/accounts/account_servers.h"
#include "app/accounts/accounts_file.h"
#include "app/recording_desktop.h"
#include "app/scripted_account.h"
#include "app/setup/add_account_sign_in.h"
#include "platform/keychain_failure.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tolvex::test {
namespace {

// Drives the password, Google and Microsoft sign-ins from a filled form to their end and checks
// every place they leave a trace: the form, the keyring, the accounts file, the model and the
// connector. The password road first validates the ports, then tests the login, stores the
// password, writes the file, closes the sheet and connects. A failure stops it at that point, and
// what was stored earlier stays. The scripted connector lets a test choose which connection
// attempt fails, and its attempt count shows how far a sign-in got.
const std::string ann = "ann@example.org";

// Loads the file afresh instead of asking the model, so it shows what was really written, in the
// order of the file.
std::vector<std::string> fileEmails(const AppModel& model) {
    std::vector<std::string> found;
    for (const AccountConfig& account : AccountsFile(model.accountsFile()).load().accounts) {
        found.push_back(account.email);
    }
    return found;
}

// Fills in a form that signs in without further changes. It names no SMTP host, so tests that need
// one set it themselves.
std::shared_ptr<AddAccountForm> passwordForm(const std::string& email) {
    auto form = std::make_shared<AddAccountForm>();
    form->email = email;
    form->password = "app-password";
    form->host = "127.0.0.1";
    form->port = "1143";
    form->security = TransportSecurity::plainText;
    return form;
}

// The keyring entry is found by address and IMAP host together, so the host here has to match the
// one in passwordForm.
std::optional<std::string> storedPassword(AccountsFixture& fixture, const std::string& email) {
    return fixture.secrets->read(Keychain::imapPasswordService, Keychain::accountFor(email, "127.0.0.1"));
}

// A sibling of the fixture's folder, used to take the folder away for a while and bring it back.
std::filesystem::path movedFolder(AccountsFixture& fixture) {
    return fixture.folder.path().string() + "-moved";
}

TEST(SignInFlows, APasswordSignInStoresConnectsAndClosesTheSheet) {
    AccountsFixture fixture;
    fixture.model->showAddAccount = true;
    const auto form = passwordForm(ann);
    runToEnd(fixture.loop, AddAccountSignIn::password(fixture.model, form));
    fixture.loop.runUntilIdle();
    EXPECT_FALSE(form->error.has_value()) << form->error.value_or("");
    EXPECT_FALSE(form->working);
    EXPECT_EQ(storedPassword(fixture, ann), "app-password");
    EXPECT_EQ(fileEmails(*fixture.model), std::vector<std::string>{ann});
    EXPECT_FALSE(fixture.model->showAddAccount.get());
    EXPECT_TRUE(fixture.model->runtimes->contains(ann));
    EXPECT_EQ(fixture.connector->attempts().size(), 2u) << "the login test, then the connection";
    // The first session served only the login test and must not stay open beside the real
    // connection.
    EXPECT_TRUE(fixture.connector->sessions().front()->isClosed());
}

// The cases follow the order of the steps, so each one gets a little further: no attempt for a bad
// port, one attempt when the login, the keyring or the file fails, and two when only the final
// connection fails.
TEST(SignInFlows, EachFailingStepOfThePasswordRoadLeavesWhatCameBefore) {
    struct Case {
        const char* name;
        std::function<void(AccountsFixture&, AddAccountForm&)> arrange;
        // The beginning of the expected message, or null when the failure comes after the sheet
        // has closed and so does not appear in the form.
        const char* error;
        bool passwordKept;
        bool inFile;
        std::size_t attempts;
    };
    const Case cases[] = {
        {"port", [](AccountsFixture&, AddAccountForm& form) { form.port = "70000"; },
         "Could not sign in: The IMAP port 70000 is not between 1 and 65535.", false, false, 0},
        {"smtp port",
         [](AccountsFixture&, AddAccountForm& form) { form.smtpHost = "h", form.smtpPort = "0"; },
         "Could not sign in: The SMTP port 0 is not between 1 and 65535.", false, false, 0},
        {"login",
         [](AccountsFixture& fixture, AddAccountForm&) {
             fixture.connector->failNextAttempts({std::make_exception_ptr(std::runtime_error("NO refused"))});
         },
         "Could not sign in: NO refused", false, false, 1},
        {"keyring",
         [](AccountsFixture& fixture, AddAccountForm&) {
             // The fixture's store is already open by now, so the failing keyring does not stop
             // the sign-in before the login; it fails when the password is to be saved.
             fixture.secrets->setFailure(KeychainFailure(-1, "locked"));
         },
         "Could not sign in: ", false, false, 1},
        {"file",
         [](AccountsFixture& fixture, AddAccountForm&) {
             // The folder goes away under the open store, so the accounts file cannot be written.
             std::filesystem::rename(fixture.folder.path(), movedFolder(fixture));
         },
         "Could not sign in: ", true, false, 1},
        {"connect",
         [](AccountsFixture& fixture, AddAccountForm&) {
             // The null entry lets the first attempt, the login test, succeed; the second attempt
             // is the real connection and fails.
             fixture.connector->failNextAttempts(
                 {nullptr, std::make_exception_ptr(std::runtime_error("connection reset"))});
         },
         nullptr, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since the cases leave passwords, files and renamed folders
        // behind.
        AccountsFixture fixture;
        fixture.model->showAddAccount = true;
        const auto form = passwordForm(ann);
        c.arrange(fixture, *form);
        runToEnd(fixture.loop, AddAccountSignIn::password(fixture.model, form));
        // The keyring has to work again before the checks, because storedPassword reads through
        // the same object.
        fixture.secrets->setFailure(std::nullopt);
        // Only the file case has moved the folder. It goes back before the checks so that the
        // accounts file is looked for in its usual place.
        if (std::filesystem::exists(movedFolder(fixture))) {
            std::filesystem::rename(movedFolder(fixture), fixture.folder.path());
        }
        EXPECT_FALSE(form->working);
        if (c.error) {
            ASSERT_TRUE(form->error.has_value());
            EXPECT_TRUE(form->error->starts_with(c.error)) << *form->error;
            // The prefix must be added once, even if the text passes through more than one
            // handler.
            EXPECT_FALSE(form->error->starts_with("Could not sign in: Could not sign in: "));
            EXPECT_TRUE(fixture.model->showAddAccount.get());
            EXPECT_TRUE(fixture.model->accounts->empty());
        } else {
            // The connection fails after the sheet has closed: the failure is not lost.
            EXPECT_FALSE(fixture.model->showAddAccount.get());
            EXPECT_EQ(fixture.model->accounts->size(), 1u);
        }
        EXPECT_EQ(storedPassword(fixture, ann).has_value(), c.passwordKept);
        if (c.inFile) {
            EXPECT_EQ(fileEmails(*fixture.model), std::vector<std::string>{ann});
        } else if (std::filesystem::is_regular_file(fixture.model->accountsFile())) {
            EXPECT_TRUE(fileEmails(*fixture.model).empty());
        }
        EXPECT_EQ(fixture.connector->attempts().size(), c.attempts);
        for (const auto& session : fixture.connector->sessions()) {
            // With one attempt, any session there is came from the login test and must be closed
            // even though a later step failed. With two attempts this is not checked.
            if (c.attempts == 1) {
                EXPECT_TRUE(session->isClosed());
            }
        }
    }
}

// Here the model starts without a store and the keyring fails from the beginning, so opening the
// store fails and the server is not contacted at all.
TEST(SignInFlows, AStoreThatCannotOpenStopsBeforeTheLogin) {
    ModelFixture base;
    auto connector = std::make_shared<ScriptedConnector>(base.loop);
    // Takes over the environment of an ordinary model and changes only the connector.
    AppModel::Environment environment = base.makeModel()->environment();
    environment.connector = connector;
    const auto model = AppModel::make(environment);
    base.secrets->setFailure(KeychainFailure(-2, "no keyring"));
    const auto form = passwordForm(ann);
    runToEnd(base.loop, AddAccountSignIn::password(model, form));
    ASSERT_TRUE(form->error.has_value());
    EXPECT_TRUE(form->error->starts_with("Could not sign in: ")) << *form->error;
    EXPECT_TRUE(connector->attempts().empty());
    EXPECT_EQ(model->store.get(), nullptr);
}

// The list goes from ann to ann, bob; the second ann removes the first and is added at the end,
// giving bob, ann. Ann with a capital letter counts as another address and becomes a third record.
TEST(SignInFlows, TheSameAddressReplacesItsRecordAndMovesLast) {
    AccountsFixture fixture;
    for (const std::string& email :
         {ann, std::string("bob@example.org"), ann, std::string("Ann@example.org")}) {
        const auto form = passwordForm(email);
        // Only the lower-case ann gets an SMTP host, which lets the last check find the SMTP
        // settings in her record.
        form->smtpHost = email == ann ? "smtp.example.org" : "";
        runToEnd(fixture.loop, AddAccountSignIn::password(fixture.model, form));
        fixture.loop.runUntilIdle();
        ASSERT_FALSE(form->error.has_value()) << *form->error;
    }
    EXPECT_EQ(fileEmails(*fixture.model),
              (std::vector<std::string>{"bob@example.org", ann, "Ann@example.org"}));
    // Index 1 is the replaced record. The test sets no SMTP port, so 465 is what the sign-in uses
    // by default.
    EXPECT_EQ(fixture.model->accounts->at(1).smtp->port, 465);
}

// Once the sheet is gone the form has no one to show its error to, so the message goes to the
// model's lastError and status, and the form's error stays empty.
TEST(SignInFlows, AFailureAfterTheSheetClosedGoesToTheModel) {
    AccountsFixture fixture;
    fixture.connector->failNextAttempts({std::make_exception_ptr(std::runtime_error("NO refused"))});
    const auto form = passwordForm(ann);
    bool wasWorking = false;
    // Escape while the login test runs.
    fixture.connector->onAttempt([&] {
        wasWorking = form->working;
        form->sheetOpen = false;
    });
    runToEnd(fixture.loop, AddAccountSignIn::password(fixture.model, form));
    EXPECT_TRUE(wasWorking);
    EXPECT_FALSE(form->working);
    EXPECT_FALSE(form->error.has_value());
    EXPECT_EQ(fixture.model->lastError.get(), "Could not sign in: NO refused");
    EXPECT_EQ(fixture.model->status.get(), "Error");
}

// Builds models whose build values come from a map, so a test can play a build with or without
// client IDs. The browser and connector record what was asked of them.
class OAuthRoads : public ::testing::Test {
protected:
    std::shared_ptr<AppModel> modelWith(std::map<std::string, std::string> keys) {
        AppModel::Environment environment = base_.makeModel()->environment();
        environment.connector = connector_;
        environment.desktop = browser_;
        // The map is captured by value because the model keeps the function after modelWith has
        // returned.
        environment.buildValue = [keys](const std::string& key) -> std::optional<std::string> {
            const auto found = keys.find(key);
            return found == keys.end() ? std::nullopt : std::optional(found->second);
        };
        return AppModel::make(environment);
    }

    // Must stay the first member: the connector below is built with its loop, and members are
    // initialised in the order of declaration.
    ModelFixture base_;
    std::shared_ptr<ScriptedConnector> connector_ = std::make_shared<ScriptedConnector>(base_.loop);
    std::shared_ptr<RecordingDesktop> browser_ = std::make_shared<RecordingDesktop>();
};

TEST_F(OAuthRoads, WithoutAClientIDBothFailBeforeAnythingHappens) {
    const char* const google = "Google sign-in failed: Google sign-in is not set up in this build (no Google "
                               "client ID).";
    const char* const microsoft =
        "Microsoft sign-in failed: Microsoft sign-in is not set up in this build (no "
        "app registration ID).";
    // Four ways to have no usable ID: nothing set, only blanks, a build placeholder that was not
    // replaced, and a secret without its ID.
    const std::map<std::string, std::string> builds[] = {
        {},
        {{"TolvexGoogleClientID", "  \t"}, {"TolvexMicrosoftClientID", ""}},
        {{"TolvexGoogleClientID", "$(GOOGLE_CLIENT_ID)"}, {"TolvexMicrosoftClientID", "$(MS_ID)"}},
        {{"TolvexGoogleClientSecret", "secret"}},
    };
    for (const auto& keys : builds) {
        const auto model = modelWith(keys);
        EXPECT_FALSE(model->hasGoogleClientID());
        EXPECT_FALSE(model->hasMicrosoftClientID());
        const auto form = std::make_shared<AddAccountForm>();
        form->email = " ann@example.org\t";
        runToEnd(base_.loop, AddAccountSignIn::google(model, form));
        EXPECT_EQ(form->error, google);
        // Uses the same form again, so the second error must replace the first.
        runToEnd(base_.loop, AddAccountSignIn::microsoft(model, form));
        EXPECT_EQ(form->error, microsoft);
        EXPECT_FALSE(form->working);
        // The missing ID is noticed before the store is opened, the browser is started or a server
        // is contacted.
        EXPECT_EQ(model->store.get(), nullptr);
        EXPECT_TRUE(browser_->opened().empty());
        EXPECT_TRUE(connector_->attempts().empty());
    }
}

// Plans are only computed here; nothing is signed in. The blanks around the Google ID show that
// build values are trimmed before use.
TEST_F(OAuthRoads, TheirPlansCarryFixedOrMicrosoftEndpoints) {
    const auto model = modelWith({{"TolvexGoogleClientID", " gid "},
                                  {"TolvexGoogleClientSecret", "gsecret"},
                                  {"TolvexMicrosoftClientID", "mid"}});
    const AppModel::OAuthSignInPlan google = model->googleSignInPlan("ann@company.example");
    EXPECT_EQ(google.provider.name, "Google");
    EXPECT_EQ(google.provider.clientID, "gid");
    EXPECT_EQ(google.provider.clientSecret, "gsecret");
    EXPECT_EQ(google.kind, AccountConfig::AuthKind::google);
    EXPECT_EQ(google.email, "ann@company.example");
    // Google's servers are the same for a company address as for any other, since they do not
    // depend on the domain.
    EXPECT_EQ(google.imap, (ServerEndpoint{"imap.gmail.com", 993, TransportSecurity::implicitTLS}));
    EXPECT_EQ(google.smtp, (ServerEndpoint{"smtp.gmail.com", 465, TransportSecurity::implicitTLS}));

    // One address at a Microsoft mail domain and one at a company domain. The plan has to take its
    // servers from microsoftServers for the given address, and both use port 587 for sending.
    for (const std::string address : {"ann@outlook.com", "ann@company.example"}) {
        const AppModel::OAuthSignInPlan microsoft = model->microsoftSignInPlan(address);
        EXPECT_EQ(microsoft.provider.name, "Microsoft");
        EXPECT_EQ(microsoft.provider.clientID, "mid");
        EXPECT_EQ(microsoft.kind, AccountConfig::AuthKind::microsoft);
        EXPECT_EQ(microsoft.imap, microsoftServers(address).imap);
        EXPECT_EQ(microsoft.smtp, microsoftServers(address).smtp);
        EXPECT_EQ(microsoft.smtp.port, 587);
    }
    EXPECT_EQ(AddAccountSignIn::trimmedAddress(" \tann@x.org \t"), "ann@x.org");
    // A text that already starts with the prefix is returned unchanged, so nested failures do not
    // repeat it.
    EXPECT_EQ(AddAccountSignIn::failureText("Could not sign in: ", "Could not sign in: x"),
              "Could not sign in: x");
}

} // namespace
} // namespace tolvex::test
