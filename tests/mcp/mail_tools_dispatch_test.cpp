// The dispatcher's permissions and routing, and what every tool shares: accounts, whole numbers, hidden
// mail and message summaries.
#include "mail_tools_fixture.h"

namespace tolvex::test {
namespace {

// The expected answers are written out in full, since an agent passes them on to the user and they
// name the setting to change.
constexpr const char* readOff =
    "Agent access is turned off in Tolvex Mail. The user can turn it on in Settings > Agents.";
constexpr const char* changesOff =
    "Tolvex Mail allows agents to read mail but not to change it. The user can "
    "allow changes in Settings > Agents.";

using MailToolsDispatch = MailToolsFixture;

// The rows fix the order of the checks: reading allowed, tool known, changes allowed, arguments
// valid. With reading off even the tool "x" gets the reading answer; with only changes off it is
// reported as unknown, and a bad "flagged" value is not looked at.
TEST_F(MailToolsDispatch, PermissionsComeBeforeEverythingElse) {
    struct Case {
        // The first value allows reading and the second allows changes; {false, true} still
        // refuses changes, because reading is checked first.
        AgentPermissions permissions;
        std::string tool;
        std::string arguments;
        MCPToolResult expected;
    };
    const std::vector<Case> cases = {
        {{false, true}, "list_mail", "{}", {readOff, true}},
        {{false, true}, "archive", R"({"ids":[1]})", {readOff, true}},
        {{false, false}, "x", "{}", {readOff, true}},
        {{true, false}, "archive", R"({"ids":[1]})", {changesOff, true}},
        {{true, false}, "create_draft", R"({"body":"hi"})", {changesOff, true}},
        {{true, false}, "set_flag", R"({"ids":[1],"flagged":"true"})", {changesOff, true}},
        {{true, false}, "x", "{}", {"Unknown tool x.", true}},
        {{true, true}, "List_mail", "{}", {"Unknown tool List_mail.", true}},
        {{true, true},
         "set_flag",
         R"({"ids":[1],"flagged":"true"})",
         {"flagged (true or false) is required.", true}},
        {{true, true}, "mark_read", R"({"ids":[1],"read":1})", {"read (true or false) is required.", true}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.tool);
        permissions_ = row.permissions;
        EXPECT_EQ(run(row.tool, row.arguments), row.expected);
    }
    EXPECT_TRUE(log().empty()) << "refused calls are not logged";

    // Reading works without permission to change, and it is the first call in this test to be
    // logged.
    permissions_ = {true, false};
    const MCPToolResult listed = run("list_mail");
    EXPECT_FALSE(listed.isError) << listed.text;
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(MailToolsDispatch, ThrownErrorsBecomeResults) {
    MailTools broken = tools();
    // Replaces the account source with one that throws. call() must turn the exception into an
    // error result that carries its message, so that it does not escape to the caller.
    broken.accounts = []() -> std::vector<AgentAccount> { throw std::runtime_error("disk on fire"); };
    EXPECT_EQ(runTask(broken.call("list_accounts", AnyJSON::decode("{}"), "c")),
              (MCPToolResult{"Tolvex Mail could not do that: disk on fire", true}));
}

// A number counts only if it has no fraction and lies strictly between -9e15 and 9e15. Doubles
// hold every whole number in that range exactly, so 8999999999999999 passes unchanged while 9e15
// is refused. Text, booleans and null are not converted.
TEST_F(MailToolsDispatch, WholeNumbers) {
    const std::vector<std::pair<std::optional<AnyJSON>, std::optional<std::int64_t>>> cases = {
        {AnyJSON(7.0), 7},
        {AnyJSON(-3), -3},
        {AnyJSON(7.5), std::nullopt},
        {AnyJSON("7"), std::nullopt},
        {AnyJSON(true), std::nullopt},
        {AnyJSON(nullptr), std::nullopt},
        {std::nullopt, std::nullopt},
        {AnyJSON(9e15), std::nullopt},
        {AnyJSON(-9e15), std::nullopt},
        {AnyJSON(8999999999999999.0), 8999999999999999},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(MailTools::integerValue(value), expected) << (value ? value->encode() : "absent");
    }
}

TEST_F(MailToolsDispatch, AccountArgument) {
    const MailTools toolSet = tools();
    // Reduces the accounts found to their addresses. An empty optional means that the argument
    // named no known account, which is not the same as an empty list.
    const auto selected = [&](const std::string& arguments) {
        std::vector<std::string> emails;
        const auto found = toolSet.resolveAccounts(AnyJSON::decode(arguments));
        if (!found)
            return std::optional<std::vector<std::string>>();
        for (const AgentAccount& account : *found)
            emails.push_back(account.email);
        return std::optional(emails);
    };
    using Emails = std::vector<std::string>;
    EXPECT_EQ(selected(R"({"account":"BOB@Example.NET"})"), Emails{bob});
    EXPECT_EQ(selected(R"({"account":""})"), (Emails{ann, bob}));
    EXPECT_EQ(selected(R"({"account":7})"), (Emails{ann, bob}));
    EXPECT_EQ(selected("{}"), (Emails{ann, bob}));
    EXPECT_EQ(selected(R"({"account":" "})"), std::nullopt);
    EXPECT_EQ(selected(R"({"account":" bob@example.net"})"), std::nullopt);
}

// The messages are never saved; visibleMessages filters the list it is given and keeps its order.
// A message whose folder is not known, like the one in "Gone", stays visible.
TEST_F(MailToolsDispatch, MailHiddenFromAgents) {
    const StoredMessage inbox = message(ann, "INBOX", 1, "Lunch");
    const StoredMessage trash = message(ann, "Trash", 2, "Old");
    const StoredMessage junk = message(ann, "Junk", 3, "Win");
    const StoredMessage noFolder = message(ann, "Gone", 4, "Orphan");
    const StoredMessage signIn = message(bob, "INBOX", 5, "Your verification code");
    const std::vector<StoredMessage> all{inbox, trash, junk, noFolder, signIn};
    const auto subjects = [](const std::vector<StoredMessage>& messages) {
        std::vector<std::string> kept;
        for (const StoredMessage& kept_message : messages)
            kept.push_back(kept_message.subject);
        return kept;
    };
    using Subjects = std::vector<std::string>;
    EXPECT_EQ(subjects(MailTools::visibleMessages(all, false, *store_, false)),
              (Subjects{"Lunch", "Orphan"}));
    // The second argument lets junk through, but Trash and the sign-in message stay hidden.
    EXPECT_EQ(subjects(MailTools::visibleMessages(all, true, *store_, false)),
              (Subjects{"Lunch", "Win", "Orphan"}));
    // The last argument stands for the user's own view: nothing is held back, even with junk not
    // asked for.
    EXPECT_EQ(subjects(MailTools::visibleMessages(all, false, *store_, true)),
              (Subjects{"Lunch", "Old", "Win", "Orphan", "Your verification code"}));
}

// A missing date and an empty preview are left out of the summary, not written as null or "".
// Without a sender name the bare address stands alone, and id 0 is that of a message not yet
// saved.
TEST_F(MailToolsDispatch, MessageSummary) {
    StoredMessage plain = message(ann, "INBOX", 1, "Hello", std::nullopt);
    plain.fromName = "";
    plain.snippet = "";
    plain.seen = true;
    EXPECT_EQ(
        MailTools::messageJSON(plain),
        AnyJSON::decode(R"({"id":0,"account":"ann@example.org","folder":"INBOX","from":"sender@example.com",
                              "subject":"Hello","unread":false,"flagged":false})"));

    StoredMessage full = message(bob, "INBOX", 2, "News", 75);
    full.id = 42;
    full.flagged = true;
    full.hasAttachment = true;
    full.category = MailCategory::updates;
    EXPECT_EQ(MailTools::messageJSON(full),
              AnyJSON::decode(R"({"id":42,"account":"bob@example.net","folder":"INBOX",
                              "from":"Sender <sender@example.com>","subject":"News","unread":true,"flagged":true,
                              "date":"2025-03-14T10:15:00Z","has_attachment":true,"tab":"updates",
                              "preview":"Preview of News"})"));
    // An attachment is mentioned only when there is one, and a tab only when it is not the primary
    // one, whereas unread and flagged are written even when false.
    full.hasAttachment = false;
    full.category = MailCategory::primary;
    const AnyJSON summary = MailTools::messageJSON(full);
    EXPECT_FALSE(summary["tab"]);
    EXPECT_FALSE(summary["has_attachment"]);
}

TEST_F(MailToolsDispatch, TheToolTable) {
    const MailTools toolSet = tools();
    std::vector<std::string> names;
    for (const MCPTool& tool : toolSet.tools()) {
        // An asterisk marks a tool that changes something, so one list checks the names, their
        // order and the read-only marks together.
        names.push_back(tool.name + (tool.readOnly ? "" : "*"));
        // In JSON Schema this refuses arguments that the tool does not declare.
        EXPECT_EQ(tool.inputSchema["additionalProperties"], AnyJSON(false));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"list_accounts", "list_mail", "search_mail", "read_message",
                                        "archive*", "trash*", "set_flag*", "mark_read*", "create_draft*"}));
    // Pins the length in bytes, so an edit that makes the instructions longer or shorter needs
    // this number updated.
    EXPECT_EQ(toolSet.instructions().size(), 587u);
    // Positions follow the list above: 6 is set_flag, which needs both arguments, and 1 is
    // list_mail, whose schema has no "required" entry at all.
    EXPECT_EQ(toolSet.tools()[6].inputSchema["required"], AnyJSON::decode(R"(["ids","flagged"])"));
    EXPECT_FALSE(toolSet.tools()[1].inputSchema["required"]);
}

} // namespace
} // namespace tolvex::test
