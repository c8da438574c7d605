// The agent server as the reference client of the agent protocol sees it (tests/mcp/mcp_sdk_client.mjs).
#include "headless_fixture.h"

#include "content/outgoing_message.h"
#include "mcp/agent_server_host.h"

namespace tolvex::test {
namespace {

using MCPSDK = HeadlessFixture;

// The Message-ID is the same as in the budget row below, and the draft's inReplyTo is compared
// with it at the end, so all three have to change together.
const std::string source = "From: Carol <carol@example.com>\r\nTo: ann@example.org\r\nSubject: Budget\r\n"
                           "Message-ID: <budget@example.com>\r\n\r\nCan you check the numbers?\r\n";

TEST_F(MCPSDK, TheReferenceClientReadsAndChangesMail) {
    const std::string peers = TOLVEX_SOURCE_DIR "/tests/peers";
    ASSERT_TRUE(std::filesystem::exists(peers + "/node_modules/@modelcontextprotocol/sdk"))
        << "run scripts/install-deps.sh to install the npm test peers";
    MailStore& store = createStore();
    store.saveFolders(
        {folder(ann, "INBOX", "inbox"), folder(ann, "Archive", "archive"), folder(bob, "INBOX", "inbox")});
    StoredMessage lunch(std::nullopt, ann, "INBOX", 1, "<lunch@example.com>", "Lunch", "Dan",
                        "dan@example.com", currentTimestamp() - std::chrono::hours(2), "Friday?", false,
                        false, false, std::nullopt, std::nullopt, std::nullopt);
    StoredMessage budget(std::nullopt, ann, "INBOX", 2, "<budget@example.com>", "Budget", "Carol",
                         "carol@example.com", currentTimestamp() - std::chrono::hours(1), "Can you", false,
                         false, false, std::nullopt, std::nullopt, std::nullopt);
    // This row shares folder INBOX and UID 1 with lunch; only the account differs. It belongs to
    // bob, whose account is put on the hidden list below.
    StoredMessage hidden(std::nullopt, bob, "INBOX", 1, "<bob@example.com>", "For Bob", "Eve",
                         "eve@example.com", currentTimestamp(), "", false, false, false, std::nullopt,
                         std::nullopt, std::nullopt);
    store.saveMessages({lunch, budget, hidden});
    // The messages were built without an id, so the row is read back by account, folder and UID to
    // learn the id under which its body is stored.
    const std::int64_t budgetID = *store.fetchMessageByUID(ann, "INBOX", 2)->id;
    store.saveBody(StoredBody(budgetID, Bytes(source.begin(), source.end()), "Can you check the numbers?",
                              std::nullopt, 0, 0, {}, currentTimestamp(), ""));
    writeAccounts(nlohmann::json::array(
        {{{"email", ann}, {"displayName", "Ann"}}, {{"email", bob}, {"displayName", "Bob"}}}));
    // Both switches are on because the client run reads mail and also archives and drafts.
    setSetting(agentsAllowReadKey, true);
    setSetting(agentsAllowChangesKey, true);
    setSetting(agentsHiddenAccountsKey, nlohmann::json::array({bob}));

    // The command is one shell string, so each path is quoted. The script takes its arguments by
    // position: npm peers, mail binary, data folder, keyring runtime folder, settings file. HOME
    // points into the fixture's own folder.
    const CommandResult client = runCommand(
        "HOME=" + shellQuote(home_.path().string()) + " node " +
        shellQuote(TOLVEX_SOURCE_DIR "/tests/mcp/mcp_sdk_client.mjs") + " " + shellQuote(peers) + " " +
        shellQuote(TOLVEX_BINARY_DIR "/tolvex-mail") + " " + shellQuote(dataFolder().string()) + " " +
        shellQuote(keyring_->runtimeFolder().string()) + " " + shellQuote(settingsFile().string()));
    // Exit code and closing line are checked separately: a client that exits with 0 before it
    // prints "ok" still fails, and its output is shown.
    EXPECT_EQ(client.exitCode, 0) << client.output;
    EXPECT_TRUE(client.output.ends_with("ok\n")) << client.output;

    // The size is asserted before element 0 is read, since an empty list would make the index
    // invalid.
    ASSERT_EQ(store.fetchPendingChanges(ann).size(), 1u);
    EXPECT_EQ(store.fetchPendingChanges(ann)[0].target, "Archive");
    ASSERT_EQ(store.fetchDrafts(ann).size(), 1u);
    EXPECT_EQ(OutgoingMessage::fromJsonPayload(store.fetchDrafts(ann)[0].payload).inReplyTo,
              "<budget@example.com>");
    std::vector<std::string> tools;
    // Inserting at the front reverses the fetched rows, so the expected list reads in the order
    // list_accounts to create_draft. The limit of 20 exceeds the six expected rows, so an extra
    // call would show up too.
    for (const AgentAction& action : store.fetchAgentActions(20))
        tools.insert(tools.begin(), action.tool + ":" + action.client);
    EXPECT_EQ(tools, (std::vector<std::string>{"list_accounts:sdk-check", "list_mail:sdk-check",
                                               "search_mail:sdk-check", "read_message:sdk-check",
                                               "archive:sdk-check", "create_draft:sdk-check"}));
}

} // namespace
} // namespace tolvex::test
