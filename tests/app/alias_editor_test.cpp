// The Sending pane's alias editor, handing its text to the model, which writes accounts.json.
#include "app/accounts/accounts_file.h"
#include "app/model_fixture.h"
#include "app/settings/alias_editor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvex::test {
namespace {

// Fills in just enough for an account to be saved and loaded. Aliases left as nullopt mean the
// account has none configured, which the tests keep apart from an empty list.
AccountConfig account(const std::string& email, std::optional<std::vector<MailAddress>> aliases) {
    AccountConfig config;
    config.email = email;
    config.displayName = email;
    config.imap = ServerEndpoint{"127.0.0.1", 993, TransportSecurity::implicitTLS};
    config.username = email;
    config.aliases = std::move(aliases);
    return config;
}

struct AliasEditorTest : ::testing::Test {
    ModelFixture fixture;
    std::shared_ptr<AppModel> model = fixture.makeModel();

    // Writes the file first and then sets the property, so that model and accounts.json agree
    // before an editor is made. With only one of the two set, an unwanted write could not be told
    // from the setup.
    void configure(const std::vector<AccountConfig>& accounts) {
        model->saveAccountList(accounts);
        model->accounts = accounts;
    }

    std::string fileBytes() const {
        std::ifstream file(model->accountsFile(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    // Loads through a fresh AccountsFile, so the answer comes from the disk and not from what the
    // model holds in memory. It throws when the file has no account.
    std::optional<std::vector<MailAddress>> storedAliases() const {
        return AccountsFile(model->accountsFile()).load().accounts.at(0).aliases;
    }
};

TEST_F(AliasEditorTest, TypedTextBecomesTheAccountsAliases) {
    struct Case {
        std::string typed;
        std::optional<std::vector<MailAddress>> aliases;
    };
    const std::vector<Case> cases = {
        {"a@x.org; Bea <b@x.org>\nc@x.org",
         std::vector<MailAddress>{{std::nullopt, "a@x.org"}, {"Bea", "b@x.org"}, {std::nullopt, "c@x.org"}}},
        // A bare name is dropped; quotes around a name go.
        {"Sales Team, \"Sales\" <sales@x.org>", std::vector<MailAddress>{{"Sales", "sales@x.org"}}},
        {"a@x.org, a@x.org", std::vector<MailAddress>{{std::nullopt, "a@x.org"}, {std::nullopt, "a@x.org"}}},
        {"", std::nullopt},
        {"just a name", std::nullopt},
    };
    for (const Case& entry : cases) {
        // Each case starts from a stored alias, so that typing nothing is a real change that has
        // to clear it. Starting from no aliases, the last two cases would pass even if saving did
        // nothing.
        configure({account("ann@example.org", std::vector<MailAddress>{{std::nullopt, "old@x.org"}})});
        AliasEditor editor(model, model->accounts->at(0));
        editor.loadAliases();
        ASSERT_EQ(editor.text(), "old@x.org");
        editor.setText(entry.typed);
        editor.saveAliases();
        EXPECT_EQ(model->accounts->at(0).aliases, entry.aliases) << entry.typed;
        EXPECT_EQ(storedAliases(), entry.aliases) << entry.typed;
        // Absent, not an empty list.
        if (!entry.aliases) {
            // Searches the raw text, because storedAliases shows only what loading makes of the
            // file.
            EXPECT_EQ(fileBytes().find("aliases"), std::string::npos) << fileBytes();
        }
        // The next showing shows the normalised form.
        AliasEditor shownAgain(model, model->accounts->at(0));
        shownAgain.loadAliases();
        EXPECT_EQ(shownAgain.text(),
                  MailAddress::formatList(entry.aliases.value_or(std::vector<MailAddress>{})));
    }
}

TEST_F(AliasEditorTest, AVisitWithoutAnEditLeavesTheFileAlone) {
    // A name holding a comma would not survive being formatted and parsed again.
    configure({account("ann@example.org", std::vector<MailAddress>{{"Sales, EU", "sales@x.org"}}),
               account("ben@example.net", std::nullopt)});
    const std::string before = fileBytes();
    // The time catches a rewrite with identical bytes, which comparing the contents would miss.
    const auto modified = std::filesystem::last_write_time(model->accountsFile());
    for (const AccountConfig& each : model->accounts.get()) {
        AliasEditor editor(model, each);
        editor.loadAliases();
        editor.saveAliases();
        // The second save stands for Return followed by leaving the field. Neither may write, for
        // the account with aliases or the one without.
        editor.saveAliases();
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(std::filesystem::last_write_time(model->accountsFile()), modified);
    EXPECT_EQ(model->accounts->at(0).aliases->at(0).name, "Sales, EU");

    // Typing back the loaded text is no change either.
    AliasEditor editor(model, model->accounts->at(0));
    editor.loadAliases();
    // The detour makes the text differ before it is typed back, so what counts is the comparison
    // with the loaded text, not whether setText was called. Parsing would split at the comma, drop
    // the bare name Sales and leave the alias named EU.
    editor.setText("x@x.org");
    editor.setText("Sales, EU <sales@x.org>");
    editor.saveAliases();
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(AliasEditorTest, ReturnThenLeavingWritesOnce) {
    configure({account("ann@example.org", std::nullopt)});
    AliasEditor editor(model, model->accounts->at(0));
    editor.loadAliases();
    editor.setText("a@x.org");
    editor.saveAliases();
    const auto written = std::filesystem::last_write_time(model->accountsFile());
    editor.saveAliases();
    EXPECT_EQ(std::filesystem::last_write_time(model->accountsFile()), written);
    editor.setText("b@x.org");
    editor.saveAliases();
    EXPECT_EQ(storedAliases(), (std::vector<MailAddress>{{std::nullopt, "b@x.org"}}));
}

TEST_F(AliasEditorTest, AnAccountThatIsGoneIsIgnored) {
    configure({account("ann@example.org", std::nullopt)});
    // This account was never configured, as if it had been removed while its editor was open.
    // Saving must neither add it to the list nor touch the file.
    const AccountConfig gone = account("gone@example.org", std::nullopt);
    const std::string before = fileBytes();
    AliasEditor editor(model, gone);
    editor.loadAliases();
    editor.setText("a@x.org");
    editor.saveAliases();
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(model->accounts->size(), 1u);
}

} // namespace
} // namespace tolvex::test
