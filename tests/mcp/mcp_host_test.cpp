// `tolvex-mail --mcp` as an agent client starts it, and the agent settings it obeys.
#include "headless_fixture.h"

#include "mcp/agent_server_host.h"
#include "platform/any_json.h"
#include "platform/engine_lock.h"

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

using MCPHost = HeadlessFixture;

// A client that closes the input without asking anything is a normal end: exit code 0 and nothing
// on either stream. The store has to exist first, or the program would stop with the error of the
// next test.
TEST_F(MCPHost, EndOfInputEndsTheServerSilently) {
    createStore();
    const ProcessResult result = runProgram("--mcp", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_F(MCPHost, WithoutAKeyNothingIsServed) {
    // No store is created, so no key exists. Even a valid ping gets no answer on standard output,
    // which carries protocol lines only; the reason goes to standard error with exit code 1.
    const ProcessResult result = runProgram("--mcp", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tolvex-mail mcp: Tolvex Mail has no mail yet. Open the app and add an account first.\n");
}

TEST_F(MCPHost, AnUnreachableSecretServiceIsTheKeychainError) {
    // The store exists here, so the failure can only come from the secret service being out of
    // reach.
    createStore();
    const TempDir emptyRuntime;
    const ProcessResult result =
        runProgram("--mcp", "",
                   "XDG_RUNTIME_DIR=" + shellQuote(emptyRuntime.path().string()) +
                       " DBUS_SESSION_BUS_ADDRESS=unix:path=" + shellQuote((emptyRuntime / "none").string()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Only the start is compared, since what follows depends on the error reported.
    EXPECT_EQ(result.err.rfind("tolvex-mail mcp: Keychain error ", 0), 0u) << result.err;
    // A failed lookup must not be taken for a missing key, or the user would be told to add an
    // account that is already there.
    EXPECT_EQ(result.err.find("no mail yet"), std::string::npos);
}

TEST_F(MCPHost, OneLinePerRequestAndNoneForNotifications) {
    createStore();
    writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}}));
    setSetting(agentsAllowReadKey, true);
    // Four cases in one input: a notification without an id gets no answer, a blank line is
    // skipped, a line may end in "\r\n", and the last request is answered although no line break
    // follows it.
    const ProcessResult result =
        runProgram("--mcp", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                            "\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":"
                            "\"list_accounts\"}}");
    EXPECT_EQ(result.exitCode, 0);
    const auto firstEnd = result.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.substr(0, firstEnd), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    const AnyJSON second = AnyJSON::decode(result.out.substr(firstEnd + 1));
    EXPECT_EQ(second["id"], AnyJSON(2));
    EXPECT_EQ((*(*second["result"])["isError"]), AnyJSON(false));
    EXPECT_TRUE(result.out.ends_with("}\n"));
    // Exactly two lines for the two requests with an id, so neither the notification nor the blank
    // line produced output.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
    // Calls served by the separate process are logged in the same store that the test has open.
    EXPECT_EQ(store_->fetchAgentActions(10).at(0).tool, "list_accounts");
}

TEST_F(MCPHost, ARequestPastTheLimitIsAnsweredAsUnreadableWithoutTakingItsSizeManyTimes) {
    createStore();
    writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}}));
    setSetting(agentsAllowReadKey, true);
    // A one-word search of 20 MB, then a ping.
    const std::string search =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_mail",)"
        R"("arguments":{"query":")" +
        std::string(20 << 20, 'x') + R"("}}})";
    const ProcessResult result =
        runProgram("--mcp", search + "\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n");
    EXPECT_EQ(result.exitCode, 0);
    const auto firstEnd = result.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << result.err;
    // -32700 is the parse error code of JSON-RPC. The request is well-formed JSON, so it is the
    // length that makes it unreadable.
    EXPECT_NE(result.out.substr(0, firstEnd).find("-32700"), std::string::npos) << result.out.substr(0, 200);
    // The rest of the long line must be skipped up to its line break, or the ping after it would
    // not be answered.
    EXPECT_EQ(result.out.substr(firstEnd + 1), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    rusage usage{};
    // Covers the child processes already waited for and gives the peak of the largest, so programs
    // run by earlier tests in this process count as well.
    getrusage(RUSAGE_CHILDREN, &usage);
    // In KiB: a small multiple of the largest request the server reads.
    EXPECT_LT(usage.ru_maxrss, 256 * 1024);
}

TEST_F(MCPHost, ACallThatWaitsHoldsUpNoOtherCall) {
    MailStore& store = createStore();
    store.saveFolders({folder(ann, "INBOX", "inbox")});
    store.saveMessages(
        {StoredMessage(std::nullopt, ann, "INBOX", 1, "<n1@example.org>", "Notes", "Bob", bob,
                       currentTimestamp(), "", false, false, false, 100, std::nullopt, std::nullopt)});
    const std::int64_t rowID = *store.fetchMessageByUID(ann, "INBOX", 1)->id;
    writeAccounts(nlohmann::json::array({{{"email", ann}, {"displayName", "Ann"}}}));
    setSetting(agentsAllowReadKey, true);
    // This process holds the engine lock as the syncing app does: reading the body-less message waits for
    // its download, which this process stores only once the ping sent after it has been answered.
    const std::optional<EngineLock> app = EngineLock::acquire(dataFolder());
    ASSERT_TRUE(app);
    std::thread syncing([&] {
        // The time limit lets the thread end, and the test fail normally, if the ping is never
        // answered.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read(home_ / "stdout").find(R"("id":2)") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Runs after a timeout too, so the waiting read can still finish and the program can exit.
        store.saveBody(
            StoredBody(rowID, {}, "Downloaded", std::nullopt, 0, 0, {}, currentTimestamp(), "Downloaded"));
    });
    // The read comes first and the ping second. If calls were handled strictly in turn, the ping
    // would wait for a body that is stored only after its own answer.
    const ProcessResult result = runProgram(
        "--mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_message",)"
                 R"("arguments":{"id":)" +
                     std::to_string(rowID) + "}}}\n" + R"({"jsonrpc":"2.0","id":2,"method":"ping"})" + "\n");
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that was not joined ends the whole process.
    syncing.join();
    EXPECT_EQ(result.exitCode, 0);
    const auto firstEnd = result.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << result.err;
    // The answers come in order of completion, so id 2 stands before id 1 and clients have to
    // match them by id.
    EXPECT_EQ(result.out.substr(0, firstEnd), R"({"id":2,"jsonrpc":"2.0","result":{}})");
    const AnyJSON read = AnyJSON::decode(result.out.substr(firstEnd + 1));
    EXPECT_EQ(read["id"], AnyJSON(1));
    EXPECT_NE(result.out.find("Downloaded"), std::string::npos) << result.out;
}

TEST_F(MCPHost, PermissionsAccountsAndTheProbe) {
    UserDefaults defaults(settingsFile());
    // With nothing set, agents may neither read nor change anything.
    EXPECT_EQ(agentPermissions(defaults), (AgentPermissions{false, false}));
    defaults.set(agentsAllowChangesKey, true);
    EXPECT_EQ(agentPermissions(defaults), (AgentPermissions{false, false})) << "changes count only with read";
    defaults.set(agentsAllowReadKey, true);
    EXPECT_EQ(agentPermissions(defaults), (AgentPermissions{true, true}));

    EXPECT_TRUE(agentAccounts(defaults, dataFolder()).empty()) << "no accounts file";
    // A file of the wrong shape counts as no accounts and must not throw.
    std::ofstream(dataFolder() / "accounts.json") << "{\"email\":1}";
    EXPECT_TRUE(agentAccounts(defaults, dataFolder()).empty()) << "not an array";
    writeAccounts(nlohmann::json::array(
        {{{"email", ann}, {"displayName", "Ann"}}, {{"email", bob}, {"displayName", "Bob"}}}));
    setHiddenFromAgents(defaults, true, bob);
    setHiddenFromAgents(defaults, true, "BOB@example.net");
    setHiddenFromAgents(defaults, true, bob);
    setHiddenFromAgents(defaults, true, "al@example.org");
    EXPECT_EQ(defaults.stringArrayForKey(agentsHiddenAccountsKey),
              (std::vector<std::string>{"BOB@example.net", "al@example.org", bob}));
    EXPECT_EQ(agentAccounts(defaults, dataFolder()), (std::vector<AgentAccount>{{ann, ann, "Ann"}}));
    setHiddenFromAgents(defaults, false, bob);
    // Unhiding once is enough to show Bob again, although two spellings of his address were in the
    // list.
    EXPECT_EQ(agentAccounts(defaults, dataFolder()).size(), 2u);

    // isEngineRunning takes no folder, so the environment has to point it at this test's data
    // folder.
    setenv("TOLVEX_DATA_DIR", dataFolder().c_str(), 1);
    EXPECT_FALSE(isEngineRunning());
    {
        // The block ends the lock's lifetime: the probe must say true inside it and false again
        // right after.
        const std::optional<EngineLock> held = EngineLock::acquire(dataFolder());
        ASSERT_TRUE(held);
        EXPECT_TRUE(isEngineRunning());
    }
    EXPECT_FALSE(isEngineRunning());
    // Taking the lock succeeds only if the probes before it kept nothing.
    EXPECT_TRUE(EngineLock::acquire(dataFolder())) << "the probe gives the lock back";
}

} // namespace
} // namespace tolvex::test
