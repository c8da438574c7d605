// The From choices, moving a draft between accounts with its signature, and the accounts' aliases.
#include "app/accounts/accounts_file.h"
#include "app/compose_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// The bold run makes this value differ from what fromPlainText gives for the same text. A test can
// thus tell rich text that was carried over from rich text that was rebuilt. The text must yield
// at least one block with one run, as front is taken from both.
RichText boldFirstLine(const std::string& text) {
    RichText rich = RichText::fromPlainText(text);
    rich.blocks.front().runs.front().bold = true;
    return rich;
}

// The draft is linked to UID 12 in Drafts, so a test can see whether a change keeps that link or
// drops it.
std::int64_t storeDraft(ComposeFixture& fixture, const std::string& email, const OutgoingMessage& message) {
    return *fixture.store
                ->saveDraft(DraftRecord(std::nullopt, email, message.jsonPayload(), std::nullopt,
                                        std::string("Drafts"), 12))
                .id;
}

TEST(ComposeModelSenders, EveryAccountThatCanSendOffersItsOwnAddresses) {
    ComposeFixture fixture;
    AccountConfig work = ComposeFixture::account("me@work.example", true, "Me at Work");
    // The second alias is the account's own address in capitals. It must not be offered again, so
    // addresses are compared without regard to case.
    work.aliases = std::vector<MailAddress>{MailAddress::make("Support", "help@work.example"),
                                            MailAddress::make(std::nullopt, "ME@WORK.EXAMPLE")};
    // This account has no outgoing server, so neither its address nor its alias may show up among
    // the choices.
    AccountConfig receiving = ComposeFixture::account("news@example.org", false);
    receiving.aliases = std::vector<MailAddress>{MailAddress::make(std::nullopt, "alias@example.org")};
    fixture.configure(work);
    fixture.configure(receiving);
    fixture.configure(ComposeFixture::account("home@example.org"));

    // The order matters too: accounts come in the order they were added, and an account's own
    // address stands before its aliases.
    const std::vector<AppModel::Sender> expected = {
        {"me@work.example", MailAddress::make("Me at Work", "me@work.example")},
        {"me@work.example", MailAddress::make("Support", "help@work.example")},
        {"home@example.org", MailAddress::make(std::nullopt, "home@example.org")},
    };
    EXPECT_EQ(fixture.model->senders(), expected);
    // The id joins account and address, which keeps two addresses of one account apart.
    EXPECT_EQ(expected[1].id(), "me@work.example|help@work.example");
}

TEST(ComposeModelSenders, ChangingTheSenderMovesTheDraftAndSwapsTheSignature) {
    struct Case {
        const char* name;
        std::string oldSignature;
        std::string newSignature;
        std::string text;
        std::optional<RichText> rich;
        std::string expectedText;
        std::optional<RichText> expectedRich;
    };
    const std::string body = "Hello\n\n-- \nAnn";
    // Signatures are compared after trimming, so "Ann" and " Ann\n" give equal blocks and nothing
    // changes. If the old block ends the text, it is swapped in the rich text too and the bold
    // first line survives. If text follows the block, as with "PS: see you", only the plain text
    // is edited and the rich text is dropped, because it would no longer match. A blank text takes
    // on the new block, but a text such as "Hi" with no old block does not.
    const std::vector<Case> cases = {
        {"equal blocks keep text and rich text", "Ann", " Ann\n", body, boldFirstLine(body), body,
         boldFirstLine(body)},
        {"a trailing signature is replaced in the rich text", "Ann", "Ann Example\nExample Ltd", body,
         boldFirstLine(body), "Hello\n\n-- \nAnn Example\nExample Ltd",
         boldFirstLine("Hello\n\n-- \nAnn Example\nExample Ltd")},
        {"a signature inside the text clears the rich text", "Ann", "Bo", "Hi\n\n-- \nAnn\nPS: see you",
         boldFirstLine("Hi\n\n-- \nAnn\nPS: see you"), "Hi\n\n-- \nBo\nPS: see you", std::nullopt},
        {"an old signature not in the text still clears the rich text", "Ann", "Bo", "Just text",
         boldFirstLine("Just text"), "Just text", std::nullopt},
        {"a blank text gets the new signature", "", "Bo", " \n", std::nullopt, "\n\n-- \nBo", std::nullopt},
        {"a text that is not blank stays without an old signature", "", "Bo", "Hi", std::nullopt, "Hi",
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        ComposeFixture fixture;
        fixture.connect(ComposeFixture::account("ann@example.org"));
        fixture.connect(ComposeFixture::account("bo@example.org", true, "Bo"));
        fixture.store->saveSignature("ann@example.org", testCase.oldSignature);
        fixture.store->saveSignature("bo@example.org", testCase.newSignature);
        OutgoingMessage message = composed("ann@example.org", "Plans");
        message.text = testCase.text;
        message.rich = testCase.rich;
        const std::int64_t id = storeDraft(fixture, "ann@example.org", message);

        const AppModel::Sender sender{"bo@example.org", MailAddress::make("Bo", "bo@example.org")};
        // The message is passed in as it stands in the editor, and the result is what the editor
        // should show next.
        const std::optional<OutgoingMessage> changed =
            fixture.run(AppModel::changeDraftSender(fixture.model, id, message, sender));
        ASSERT_TRUE(changed) << testCase.name;
        EXPECT_EQ(changed->from, sender.address) << testCase.name;
        EXPECT_EQ(changed->text, testCase.expectedText) << testCase.name;
        EXPECT_EQ(changed->rich, testCase.expectedRich) << testCase.name;

        const DraftRecord moved = *fixture.store->fetchDraft(id);
        EXPECT_EQ(moved.accountID, "bo@example.org") << testCase.name;
        // The folder and UID belonged to the old account's mailbox and would point to some other
        // message in the new one, so both must be cleared.
        EXPECT_FALSE(moved.serverFolder || moved.serverUID) << testCase.name;
        EXPECT_EQ(OutgoingMessage::fromJsonPayload(moved.payload), *changed) << testCase.name;
        // Both accounts are connected, so the removal can run now and need not stay queued.
        fixture.loop.runUntilIdle();
        // The old account's copy was removed at once.
        EXPECT_TRUE(fixture.store->fetchPendingChanges("ann@example.org").empty()) << testCase.name;
    }
}

TEST(ComposeModelSenders, AnAliasOfTheSameAccountChangesOnlyTheFromAddress) {
    ComposeFixture fixture;
    fixture.connect(ComposeFixture::account("ann@example.org"));
    fixture.store->saveSignature("ann@example.org", "Ann");
    OutgoingMessage message = composed("ann@example.org", "Plans");
    message.text = "Hello\n\n-- \nAnn";
    message.rich = boldFirstLine(message.text);
    const std::int64_t id = storeDraft(fixture, "ann@example.org", message);

    const AppModel::Sender alias{"ann@example.org", MailAddress::make("Ann", "hello@example.org")};
    const std::optional<OutgoingMessage> changed =
        fixture.run(AppModel::changeDraftSender(fixture.model, id, message, alias));
    // Copying the message and changing one field makes the comparison cover the rest: text,
    // signature and rich text must all stay as they were.
    OutgoingMessage expected = message;
    expected.from = alias.address;
    EXPECT_EQ(changed, expected);
    const DraftRecord saved = *fixture.store->fetchDraft(id);
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(saved.payload), expected);
    // The draft stays in its account, so the link to its server copy remains valid and is kept.
    EXPECT_EQ(saved.serverUID, 12);
}

TEST(ComposeModelSenders, AnAccountWithoutAConnectionIsNamedAndTheDraftStays) {
    struct Case {
        const char* name;
        std::string connected;
        std::string expected;
    };
    // Moving a draft needs both accounts: one receives it and the other gives up its server copy.
    // The error must name whichever lacks a connection, so with only ann connected it names bo,
    // and the other way round.
    const std::vector<Case> cases = {
        {"the chosen sender's account", "ann@example.org", "bo@example.org"},
        {"the draft's account", "bo@example.org", "ann@example.org"},
    };
    for (const Case& testCase : cases) {
        ComposeFixture fixture;
        fixture.configure(ComposeFixture::account("ann@example.org"));
        fixture.configure(ComposeFixture::account("bo@example.org"));
        fixture.connect(ComposeFixture::account(testCase.connected));
        // A known value set beforehand shows that the refusal leaves the status alone.
        fixture.model->status = "Ready";
        const OutgoingMessage message = composed("ann@example.org", "Plans");
        const std::int64_t id = storeDraft(fixture, "ann@example.org", message);
        const AppModel::Sender sender{"bo@example.org", MailAddress::make(std::nullopt, "bo@example.org")};
        EXPECT_FALSE(fixture.run(AppModel::changeDraftSender(fixture.model, id, message, sender)))
            << testCase.name;
        EXPECT_EQ(fixture.model->lastError.get(),
                  testCase.expected + " is not connected yet. Try again in a moment.")
            << testCase.name;
        EXPECT_EQ(fixture.model->status.get(), "Ready") << testCase.name;
        EXPECT_EQ(fixture.store->fetchDraft(id)->accountID, "ann@example.org") << testCase.name;
    }
}

TEST(ComposeModelSenders, AliasesKeepOnlyAddressesAndAreSavedWithTheAccounts) {
    ComposeFixture fixture;
    fixture.configure(ComposeFixture::account("ann@example.org"));
    // Both the comma and the semicolon separate entries. The middle part holds no address and is
    // dropped without spoiling its neighbours, so two aliases remain.
    fixture.model->setAliases("Ann Help <help@example.org>, not an address; sales@example.org",
                              "ann@example.org");
    const std::vector<MailAddress> aliases = {MailAddress::make("Ann Help", "help@example.org"),
                                              MailAddress::make(std::nullopt, "sales@example.org")};
    EXPECT_EQ(fixture.model->accounts->front().aliases, aliases);
    // Reading the file back and comparing all accounts shows that the change was written out and
    // not just kept in memory.
    EXPECT_EQ(AccountsFile(fixture.model->accountsFile()).load().accounts, fixture.model->accounts.get());

    // Blank input leaves the field without a value, not with an empty list.
    fixture.model->setAliases("  ", "ann@example.org");
    EXPECT_FALSE(fixture.model->accounts->front().aliases);
    // The account is looked up by its exact spelling, so capitals find no account and nothing is
    // set.
    fixture.model->setAliases("x@example.org", "ANN@example.org");
    EXPECT_FALSE(fixture.model->accounts->front().aliases);
}

} // namespace
} // namespace tolvex::test
