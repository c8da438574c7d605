// What each command line turns into: the usage faults found before any tool runs, and the tool call
// that every other command makes.
#include "mcp/mail_cli.h"
#include "net/task_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvex {
namespace {

// Checks how a command line becomes either a usage fault or one tool call, and how the tool's
// answer becomes output and an exit code. The tests hand arguments, a recording tool provider and
// a function that supplies standard input to the command line code, and run the resulting task to
// its end. The provider notes each call and answers with a preset result, so a test can compare
// the call sent as well as the outcome returned. Tests that count reads also pin down when
// standard input is consumed.
class RecordingTools : public MCPToolProvider {
public:
    std::vector<MCPTool> tools() const override { return {}; }
    std::string instructions() const override { return {}; }
    // Notes the call before it answers, and answers the same way whatever the tool name. The
    // result is read when the call runs, so a test can set a new one between two runs on the same
    // provider.
    Task<MCPToolResult> call(std::string name, AnyJSON arguments, std::string client) const override {
        calls.push_back({name, arguments, client});
        co_return result;
    }

    struct Call {
        std::string name;
        AnyJSON arguments;
        std::string client;
    };
    // Mutable because call() is const in the interface and still has to record.
    mutable std::vector<Call> calls;
    // The default is a success with the text "done", which the tables expect as output with exit
    // code 0.
    MCPToolResult result{"done", false};
};

// One row of the table: the arguments after the program name, what standard input would supply,
// and what must come out. The defaults at the end let a usage fault be written with three values.
struct ArgumentCase {
    std::vector<std::string> arguments;
    // Output and exit code; the output "done" is the recording tool's answer.
    std::string output;
    int exitCode;
    // The tool called and its arguments as JSON; no call when empty.
    std::string tool = "";
    // Compared as decoded JSON rather than as text, so spacing in a row does not matter.
    std::string toolArguments = "";
    std::string input = "";
};

// An unknown command or option is answered with the fault, an empty line and the whole usage text.
// Other faults, such as a missing value, show their one line alone.
std::string usageAfter(const std::string& line) {
    return line + "\n\n" + MailCLI::usage();
}

// The first fault from the left is the one reported: "list --bogus --to" names --bogus, not the
// missing value of --to. After a command, "-h" and "help" are plain words, so "list -h" asks for a
// folder of that name. An option that takes a value takes the next argument even if it looks like
// an option, so "--account --json" gives the account "--json". A repeated option keeps its last
// value: --limit 3 and then 5 sends 5.
TEST(MailCLIArguments, EachCommandLine) {
    // Goes behind the command's name. One bad id refuses the whole command: "mark-unread 1 z"
    // makes no call for message 1.
    const std::string ids = " needs message ids (numbers from list or search)";
    // The same fault covers a missing body, one of white space alone, and blank text from standard
    // input.
    const std::string draftBody = "tolvex: draft needs --body (or --body - with text on stdin)";
    // In an address list, empty pieces are dropped before the rest are trimmed. " a@x , ,b@y,,"
    // splits into " a@x ", " ", "b@y" and two empty pieces; the empty ones go, and the single
    // space trims to an empty string that stays, giving "a@x", "", "b@y". Ids keep their order,
    // duplicates and fractions: 3, 4.5, 3 is sent as it is. A body from standard input keeps its
    // surrounding white space.
    const std::vector<ArgumentCase> cases = {
        {{}, MailCLI::usage(), 2},
        {{"help", "--bogus"}, MailCLI::usage(), 0},
        {{"--help"}, MailCLI::usage(), 0},
        {{"-h", "list"}, MailCLI::usage(), 0},
        {{"list", "-h"}, "done", 0, "list_mail", R"({"folder":"-h"})"},
        {{"list", "help"}, "done", 0, "list_mail", R"({"folder":"help"})"},
        {{"list", "--to"}, "tolvex: --to needs a value", 2},
        {{"list", "--bogus", "--to"}, usageAfter("tolvex: unknown option --bogus"), 2},
        {{"draft", "--to=a@x", "--body", "b"}, usageAfter("tolvex: unknown option --to=a@x"), 2},
        {{"list", "--limit", "ten"}, "tolvex: --limit needs a number", 2},
        {{"frobnicate", "1"}, usageAfter("tolvex: unknown command frobnicate"), 2},
        {{"search", "--unread"}, "tolvex: search needs something to search for", 2},
        {{"read"}, "tolvex: read needs one message id", 2},
        {{"read", "1", "2"}, "tolvex: read needs one message id", 2},
        {{"read", " 5"}, "tolvex: read needs one message id", 2},
        {{"read", "5 "}, "tolvex: read needs one message id", 2},
        {{"read", ""}, "tolvex: read needs one message id", 2},
        {{"archive"}, "tolvex: archive" + ids, 2},
        {{"mark-unread", "1", "z"}, "tolvex: mark-unread" + ids, 2},
        {{"draft", "--to", "a@x"}, draftBody, 2},
        {{"draft", "--body", " \n\t"}, draftBody, 2},
        {{"draft", "--body", "-"}, draftBody, 2, "", "", " \n \n"},
        {{"draft", "--body", "x", "--reply", "12a"}, "tolvex: --reply needs a message id", 2},
        // The calls made.
        {{"accounts", "ignored", "--account", "A@x", "--limit", "2"},
         "done",
         0,
         "list_accounts",
         R"({"account":"A@x","limit":2})"},
        {{"list"}, "done", 0, "list_mail", "{}"},
        {{"list", "My", "Folder", "--unread", "--unread", "--limit", "3", "--limit", "5"},
         "done",
         0,
         "list_mail",
         R"({"folder":"My Folder","unread_only":true,"limit":5})"},
        {{"list", "--account", "--json"}, "done", 0, "list_mail", R"({"account":"--json"})"},
        {{"search", "invoice", "is:unread", "--unread"},
         "done",
         0,
         "search_mail",
         R"({"query":"invoice is:unread"})"},
        {{"read", "12"}, "done", 0, "read_message", R"({"id":12})"},
        {{"read", "1e1", "--thread"}, "done", 0, "read_message", R"({"id":10,"include_thread":true})"},
        {{"read", "0x10"}, "done", 0, "read_message", R"({"id":16})"},
        {{"archive", "3", "4.5", "3"}, "done", 0, "archive", R"({"ids":[3,4.5,3]})"},
        {{"trash", "7"}, "done", 0, "trash", R"({"ids":[7]})"},
        {{"flag", "7"}, "done", 0, "set_flag", R"({"ids":[7],"flagged":true})"},
        {{"unflag", "7"}, "done", 0, "set_flag", R"({"ids":[7],"flagged":false})"},
        {{"mark-read", "7"}, "done", 0, "mark_read", R"({"ids":[7],"read":true})"},
        {{"mark-unread", "7", "--account", "b@y"},
         "done",
         0,
         "mark_read",
         R"({"ids":[7],"read":false,"account":"b@y"})"},
        {{"draft", "--body", "Hi", "--subject", "--json", "--to", " a@x , ,b@y,,", "--cc", "c@z", "--reply",
          "9"},
         "done",
         0,
         "create_draft",
         R"({"body":"Hi","subject":"--json","to":["a@x","","b@y"],"cc":["c@z"],"reply_to_id":9})"},
        {{"draft", "--body", "-", "ignored"},
         "done",
         0,
         "create_draft",
         R"({"body":"\n\nHi  "})",
         "\n\nHi  "},
    };
    for (const ArgumentCase& row : cases) {
        // Brackets make blank arguments visible in a failure: "read" with " 5" shows as [read][
        // 5].
        std::string shown;
        for (const std::string& argument : row.arguments)
            shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        // A new provider for each row, so the count of calls starts at zero.
        auto tools = std::make_shared<RecordingTools>();
        int reads = 0;
        const std::function<std::string()> readInput = [&] {
            ++reads;
            return row.input;
        };
        const MailCLI::Outcome outcome = test::runTask(MailCLI::run(row.arguments, tools, readInput));
        EXPECT_EQ(outcome, (MailCLI::Outcome{row.output, row.exitCode}));
        if (row.tool.empty()) {
            EXPECT_TRUE(tools->calls.empty()) << "usage faults are found before any tool runs";
        } else {
            // Stops here on a wrong count, since the lines below index the first call.
            ASSERT_EQ(tools->calls.size(), 1u);
            EXPECT_EQ(tools->calls[0].name, row.tool);
            EXPECT_EQ(tools->calls[0].arguments, AnyJSON::decode(row.toolArguments));
            EXPECT_EQ(tools->calls[0].client, "tolvex");
        }
        // A blank body from "-" is read once and still makes no call, because it is known to be
        // blank only after the read.
        EXPECT_EQ(reads, row.input.empty() ? 0 : 1);
    }
}

TEST(MailCLIArguments, AccountAndLimitGoWithEveryCommand) {
    const std::vector<std::vector<std::string>> commands = {
        {"accounts"},
        {"list"},
        {"search", "x"},
        {"read", "1"},
        {"archive", "1"},
        {"trash", "1"},
        {"flag", "1"},
        {"unflag", "1"},
        {"mark-read", "1"},
        {"mark-unread", "1"},
        {"draft", "--body", "b"},
    };
    // Taken by value because the extra options are added to it.
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command[0]);
        for (const std::string extra : {"--account", "B@Y", "--limit", "3"})
            command.push_back(extra);
        auto tools = std::make_shared<RecordingTools>();
        test::runTask(MailCLI::run(command, tools, [] { return std::string(); }));
        ASSERT_EQ(tools->calls.size(), 1u);
        // The account keeps its capitals, and the limit arrives as a number, not as the text "3".
        EXPECT_EQ(tools->calls[0].arguments["account"], AnyJSON("B@Y"));
        EXPECT_EQ(tools->calls[0].arguments["limit"], AnyJSON(3));
    }
}

TEST(MailCLIArguments, NumbersAsStrtodReadsThem) {
    // strtod itself skips leading white space and stops at the first character it can't use. The
    // rows expect more: " 5" and "\t7" are refused, and "12a" is refused because the whole text
    // must be the number.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"12", 12},         {"1e1", 10},           {"0x10", 16},
        {"-3.5", -3.5},     {" 5", std::nullopt},  {"5 ", std::nullopt},
        {"", std::nullopt}, {"12a", std::nullopt}, {"\t7", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MailCLI::number(text), expected) << "[" << text << "]";
    ASSERT_TRUE(MailCLI::number("nan"));
    // NaN is not equal to itself, so it can't stand in the table above, which compares with ==.
    EXPECT_TRUE(std::isnan(*MailCLI::number("nan")));

    auto tools = std::make_shared<RecordingTools>();
    test::runTask(MailCLI::run({"read", "nan"}, tools, [] { return std::string(); }));
    ASSERT_EQ(tools->calls.size(), 1u) << "the tool decides what a number means";
    EXPECT_TRUE(std::isnan(*(*tools->calls[0].arguments["id"]).numberValue()));
}

TEST(MailCLIArguments, ToolAnswersAndTheirRendering) {
    auto tools = std::make_shared<RecordingTools>();
    const auto run = [&](std::vector<std::string> arguments) {
        return test::runTask(MailCLI::run(std::move(arguments), tools, [] { return std::string(); }));
    };
    tools->result = {"No message with id 4.", true};
    // An error from a tool gets the "tolvex: " prefix and exit code 1, while usage faults exit
    // with 2.
    EXPECT_EQ(run({"read", "4"}), (MailCLI::Outcome{"tolvex: No message with id 4.", 1}));
    // The JSON listing sits between a notice and a closing line. An empty list is shown as "No
    // messages." without either of them; --json passes the whole text through.
    tools->result = {"[notice]\n{\"messages\": []}\nNo matches", false};
    EXPECT_EQ(run({"search", "x"}), (MailCLI::Outcome{"No messages.", 0}));
    EXPECT_EQ(run({"search", "x", "--json"}), (MailCLI::Outcome{tools->result.text, 0}));
    EXPECT_EQ(run({"read", "4"}), (MailCLI::Outcome{tools->result.text, 0})) << "read is no listing";
    tools->result = {"Archived 1 message. Queued.", false};
    EXPECT_EQ(run({"archive", "4"}), (MailCLI::Outcome{"Archived 1 message. Queued.", 0}));
    tools->result = {"", false};
    EXPECT_EQ(run({"archive", "4"}), (MailCLI::Outcome{"", 0}));

    // The tools name their agent tools; the command line names its commands.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"No folder \"x\". Use list_accounts to see folder names.",
         "tolvex: No folder \"x\". Use tolvex accounts to see folder names."},
        {"No message with id 4. Ids come from list_mail or search_mail.",
         "tolvex: No message with id 4. Ids come from tolvex list or tolvex search."},
        {"id (a number from list_mail or search_mail) is required.",
         "tolvex: id (a number from tolvex list or tolvex search) is required."},
        {"list_mail or search_mail", "tolvex: list_mail or search_mail"},
    };
    // The last row holds the same two tool names without "from" before them and expects them
    // unchanged, so the rewording depends on the words around the names.
    for (const auto& [text, shown] : words) {
        tools->result = {text, true};
        EXPECT_EQ(run({"read", "4"}), (MailCLI::Outcome{shown, 1}));
    }
}

TEST(MailCLIArguments, StandardInputIsReadOnlyForACallThatIsMade) {
    auto tools = std::make_shared<RecordingTools>();
    int reads = 0;
    const auto readInput = [&] {
        ++reads;
        return std::string("A long text typed by hand");
    };
    // The bad --reply is found before the body is read, so nobody types a text that is then thrown
    // away.
    EXPECT_EQ(test::runTask(MailCLI::run({"draft", "--body", "-", "--reply", "x"}, tools, readInput)),
              (MailCLI::Outcome{"tolvex: --reply needs a message id", 2}));
    EXPECT_EQ(reads, 0);

    const auto parsed = MailCLI::parse({"draft", "--body", "-", "--subject", "S"});
    // std::get below would throw if parsing had given a fault instead of a call.
    ASSERT_TRUE(std::holds_alternative<MailCLI::Call>(parsed));
    EXPECT_EQ(reads, 0) << "parsing never reads standard input";
    // The "-" is replaced by the text from standard input here, when the call is carried out.
    test::runTask(MailCLI::carryOut(std::get<MailCLI::Call>(parsed), tools, readInput));
    ASSERT_EQ(tools->calls.size(), 1u);
    EXPECT_EQ(tools->calls[0].arguments,
              AnyJSON::decode(R"({"body":"A long text typed by hand","subject":"S"})"));
}

} // namespace
} // namespace tolvex
