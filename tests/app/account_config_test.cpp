// AccountConfig, "accounts.json" and the account helpers.
#include "app/accounts/account_servers.h"
#include "app/accounts/accounts_file.h"
#include "app/model_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tolvex::test {
namespace {

// Fills the optional parts: smtp, auth and aliases. One alias has a name and the other has none,
// so both written forms occur. The second is the account's own address in capitals, which
// ownAddresses has to recognise as a repeat.
AccountConfig fullAccount() {
    AccountConfig account;
    account.email = "ann@example.com";
    account.displayName = "Ann";
    account.imap = {"imap.example.com", 993, TransportSecurity::implicitTLS};
    account.smtp = ServerEndpoint{"smtp.example.com", 587, TransportSecurity::startTLS};
    account.username = "ann";
    account.auth = AccountConfig::AuthKind::google;
    account.aliases =
        std::vector<MailAddress>{{"Ann B", "ann.b@example.com"}, {std::nullopt, "ANN@example.com"}};
    return account;
}

// Leaves smtp, auth and aliases unset. The display name is the address itself, which ownAddresses
// treats as having no name.
AccountConfig bareAccount() {
    AccountConfig account;
    account.email = "bob@example.org";
    account.displayName = "bob@example.org";
    account.imap = {"127.0.0.1", 143, TransportSecurity::plainText};
    account.username = "bob";
    return account;
}

// Gives the whole text unchanged, final newline included. A file that cannot be opened reads as an
// empty string.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(AccountConfigFile, WritesSortedKeysLeavingOutAbsentOptionalsAndReadsBackEqual) {
    TempDir folder;
    const AccountsFile file(folder / "accounts.json");
    file.save({fullAccount(), bareAccount()});
    // Compared character by character, so indentation, key order and the newline at the end are
    // all fixed. The capitals of the second alias are stored as given, and a missing name leaves
    // out its key instead of writing null.
    EXPECT_EQ(readFile(file.file()), R"([
  {
    "aliases": [
      {
        "address": "ann.b@example.com",
        "name": "Ann B"
      },
      {
        "address": "ANN@example.com"
      }
    ],
    "auth": "google",
    "displayName": "Ann",
    "email": "ann@example.com",
    "imap": {
      "host": "imap.example.com",
      "port": 993,
      "security": "implicitTLS"
    },
    "smtp": {
      "host": "smtp.example.com",
      "port": 587,
      "security": "startTLS"
    },
    "username": "ann"
  },
  {
    "displayName": "bob@example.org",
    "email": "bob@example.org",
    "imap": {
      "host": "127.0.0.1",
      "port": 143,
      "security": "plainText"
    },
    "username": "bob"
  }
]
)");
    struct stat info {};
    ASSERT_EQ(::stat(file.file().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anybody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const AccountsFile::Loaded loaded = file.load();
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_EQ(loaded.accounts, (std::vector<AccountConfig>{fullAccount(), bareAccount()}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    // An empty list is still written as an array, so it can be told from a file that is damaged.
    file.save({});
    EXPECT_EQ(readFile(file.file()), "[]\n");
}

TEST(AccountConfigFile, AnyUndecodableElementEmptiesTheList) {
    const std::string good = AccountsFile::encode({bareAccount()});
    // One defect each: an unknown auth kind, a second element without a username, null for a
    // required name, a port given as a string, an unknown security value, an object instead of an
    // array, and text that breaks off. In the second, the sound first element is given up too.
    const std::vector<std::string> damaged = {
        R"([{"displayName":"b","email":"b@x.org","imap":{"host":"h","port":1,"security":"implicitTLS"},"username":"b","auth":"apple"}])",
        R"([{"displayName":"b","email":"b@x.org","imap":{"host":"h","port":1,"security":"implicitTLS"},"username":"b"},
            {"displayName":"c","email":"c@x.org","imap":{"host":"h","port":1,"security":"implicitTLS"}}])",
        R"([{"displayName":null,"email":"b@x.org","imap":{"host":"h","port":1,"security":"implicitTLS"},"username":"b"}])",
        R"([{"displayName":"b","email":"b@x.org","imap":{"host":"h","port":"1","security":"implicitTLS"},"username":"b"}])",
        R"([{"displayName":"b","email":"b@x.org","imap":{"host":"h","port":1,"security":"tls"},"username":"b"}])",
        R"({"accounts":[]})",
        "[{",
    };
    TempDir folder;
    const AccountsFile file(folder / "accounts.json");
    for (const std::string& text : damaged) {
        std::ofstream(file.file(), std::ios::trunc) << text;
        const AccountsFile::Loaded loaded = file.load();
        // Both results matter: a missing file gives an empty list as well, and only the flag tells
        // damage from absence.
        EXPECT_TRUE(loaded.accounts.empty()) << text;
        EXPECT_TRUE(loaded.unreadable) << text;
    }
    // Null optionals and unknown keys are fine.
    std::ofstream(file.file(), std::ios::trunc)
        << R"([{"displayName":"b","email":"b@x.org","imap":{"host":"h","port":1,"security":"implicitTLS"},)"
        << R"("username":"b","smtp":null,"auth":null,"aliases":null,"colour":"red"}])";
    // Null counts as absent for smtp, auth and aliases, while the same null for displayName makes
    // the file unreadable above.
    EXPECT_EQ(file.load().accounts.size(), 1u);
    EXPECT_FALSE(good.empty());
}

TEST(AccountConfigFile, AMissingFileReadsEmptyWithoutBeingCreated) {
    TempDir folder;
    const AccountsFile file(folder / "accounts.json");
    const AccountsFile::Loaded loaded = file.load();
    EXPECT_TRUE(loaded.accounts.empty());
    // No file is the normal state before the first account is added, so it must not be reported as
    // damage.
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_FALSE(std::filesystem::exists(file.file()));
}

TEST(AccountConfigFile, ADamagedFileIsKeptAsideByTheNextSaveAndTheModelSaysSo) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    // Valid JSON, but without imap and username, so it fails in decoding and not in parsing.
    const std::string damaged = R"([{"email":"lost@example.com","displayName":"Lost"}])";
    std::ofstream(model->accountsFile()) << damaged;

    model->saveAccountList({bareAccount()});

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder.path())) {
        if (entry.path().filename().string().starts_with("accounts.json.unreadable-")) {
            aside.push_back(entry.path());
        }
    }
    // Stops the test here if there is no copy, because the lines below take the first element.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside.front()), damaged);
    EXPECT_EQ(AccountsFile(model->accountsFile()).load().accounts, std::vector<AccountConfig>{bareAccount()});
    ASSERT_TRUE(model->lastError->has_value());
    // The message has to contain the name of the copy, so that the user can find the old list.
    EXPECT_NE(model->lastError->value().find(aside.front().filename().string()), std::string::npos);

    // A readable file is simply replaced.
    model->lastError = std::nullopt;
    // The file now holds bob's account and reads well, so replacing it sets no error. The earlier
    // error was cleared first, so one found here could only come from this save.
    model->saveAccountList({});
    EXPECT_FALSE(model->lastError->has_value());
}

TEST(AccountConfigHelpers, OwnAddressesNameTheAccountAndSkipAliasesOfTheSameAddress) {
    EXPECT_EQ(fullAccount().ownAddresses(),
              (std::vector<MailAddress>{{"Ann", "ann@example.com"}, {"Ann B", "ann.b@example.com"}}));
    EXPECT_EQ(bareAccount().ownAddresses(), (std::vector<MailAddress>{{std::nullopt, "bob@example.org"}}));
    AccountConfig unnamed = bareAccount();
    // An empty display name has the same result as one equal to the address: no name at all, not
    // an empty one.
    unnamed.displayName = "";
    EXPECT_EQ(unnamed.ownAddresses(), (std::vector<MailAddress>{{std::nullopt, "bob@example.org"}}));
}

TEST(AccountConfigHelpers, SignInKindsAndCredentialKeys) {
    AccountConfig account = bareAccount();
    // An unset auth kind counts as a password sign-in, just like the explicit value below.
    EXPECT_FALSE(account.isOAuth());
    account.auth = AccountConfig::AuthKind::password;
    EXPECT_FALSE(account.isOAuth());
    account.auth = AccountConfig::AuthKind::microsoft;
    EXPECT_TRUE(account.isOAuth());
    // The key is the username, an @ and the IMAP host, not the mail address. The case of the
    // username is kept, so "Bob" and "bob" lead to different saved secrets.
    EXPECT_EQ(account.credentialKey(), "bob@127.0.0.1");
    account.username = "Bob";
    EXPECT_EQ(account.credentialKey(), "Bob@127.0.0.1");
    EXPECT_EQ(oauthProviderForAccount(std::nullopt), std::nullopt);
    EXPECT_EQ(oauthProviderForAccount(AccountConfig::AuthKind::password), std::nullopt);
}

TEST(AccountConfigHelpers, MicrosoftServersFollowTheLowerCasedLastDomain) {
    // The domain is compared in lower case, so HOTMAIL.com is found among the personal domains.
    const MicrosoftServers personal = microsoftServers("Someone@HOTMAIL.com");
    EXPECT_TRUE(personal.personal);
    EXPECT_EQ(personal.imap, (ServerEndpoint{"outlook.office365.com", 993, TransportSecurity::implicitTLS}));
    EXPECT_EQ(personal.smtp.port, 587);
    EXPECT_EQ(personal.smtp.security, TransportSecurity::startTLS);
    EXPECT_TRUE(microsoftServers("a@b@outlook.com").personal);
    // Without a domain the business servers are the fallback, and a domain that is not a known
    // personal one gets the same SMTP host. The IMAP host is not compared between the two kinds.
    const MicrosoftServers business = microsoftServers("");
    EXPECT_FALSE(business.personal);
    EXPECT_NE(business.smtp.host, personal.smtp.host);
    EXPECT_EQ(microsoftServers("x@contoso.com").smtp.host, business.smtp.host);
}

} // namespace
} // namespace tolvex::test
