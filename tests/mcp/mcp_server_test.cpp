// The protocol server line by line, over a recording tool provider.
#include "mcp/mcp_server.h"
#include "net/task_runner.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// One call as the provider received it, after the server has settled the client name and the
// arguments.
struct RecordedCall {
    std::string name;
    AnyJSON arguments;
    std::string client;
};

// Offers a single tool and notes each call. The tests keep their own shared pointer to it, so they
// can read the calls and change the result while the server holds it.
class RecordingProvider : public MCPToolProvider {
public:
    std::vector<MCPTool> tools() const override {
        // The constant archiveTool below is the JSON form of this tool, so the two must be changed
        // together. With no other tool on offer, a call to "list" counts as unknown.
        return {MCPTool("archive", "Archive", "Moves mail.", AnyJSON::object({{"type", "object"}}), false)};
    }
    std::string instructions() const override { return "Be kind."; }
    // The parameters are taken by value so that they live in the coroutine's frame and can't
    // dangle if the task runs later. The method is const, so result can't be moved from and stays
    // in place for the next call.
    Task<MCPToolResult> call(std::string name, AnyJSON arguments, std::string client) const override {
        calls.push_back(RecordedCall{name, arguments, client});
        co_return result;
    }

    // Mutable because call() is const in the interface but has to add to this list.
    mutable std::vector<RecordedCall> calls;
    MCPToolResult result{"done", false};
};

// The id is null because a line that isn't a JSON object offers none to echo. The batch and bare
// number rows are valid JSON and still get this answer.
const char* const parseError =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
const char* const serverInfo = R"({"name":"tolvex-mail","title":"Tolvex Mail","version":"1.2"})";
const char* const archiveTool =
    R"({"name":"archive","title":"Archive","description":"Moves mail.","inputSchema":{"type":"object"},
        "annotations":{"title":"Archive","readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,
        "openWorldHint":false}})";

// Puts the shared JSON in place of $INFO and $TOOL, which keeps the expected answers short. Each
// search starts again at the beginning of the text; it ends because neither inserted text contains
// a placeholder.
std::string withInfo(std::string text) {
    for (const std::string key : {"$INFO", "$TOOL"}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), key == "$INFO" ? serverInfo : archiveTool);
        }
    }
    return text;
}

// One line sent to the server and what must follow. A row without an answer demands silence, and a
// row without calledBy demands that the provider is not called.
struct LineCase {
    const char* note;
    std::string line;
    // The answer as JSON, or none.
    std::optional<std::string> answer;
    // The client the provider was called with, when the line must reach it.
    std::optional<std::string> calledBy = std::nullopt;
};

// All rows go through one server in order, and initialize changes what later rows see. The call
// with id 1 comes from "unknown", the initialize with id 2 names client "A" and so call 3 comes
// from "A", and the initialize with id 4 has no clientInfo, which puts call 5 back to "unknown".
// Moving or inserting an initialize row can therefore break the rows after it.
TEST(MCPServer, AnswersEachLineAsTheProtocolSays) {
    auto provider = std::make_shared<RecordingProvider>();
    // The name and version must agree with serverInfo above; its title isn't passed in here.
    MCPServer server(provider, "tolvex-mail", "1.2");
    // The _meta object is left open so that a row can add to it. The tools/list row closes it with
    // "}}}", for _meta, params and the message, while the client row first adds clientInfo and
    // then closes all of them.
    const std::string current = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28")";
    // A message with a method but no id, or with a null id, gets silence, and so does a client's
    // own result or error. In initialize, 2025-06-18 is echoed, while 2026-07-28, 1.0 and a
    // missing version all yield 2025-11-25. A version string in _meta is judged before the method:
    // anything but 2026-07-28 is refused, even for the unknown method "nope". The number 5 there
    // counts as no version, so that tools/list answer has the plain handshake form.
    const std::vector<LineCase> cases = {
        {"empty line", "", std::nullopt},
        {"blanks and CR", "   \r", std::nullopt},
        {"CR only", "\r", std::nullopt},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", parseError},
        {"bare number", "42", parseError},
        {"not JSON", "hello {", parseError},
        {"only an id", R"({"id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid request"}})"},
        {"id null without method", R"({"id":null})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
        {"client result", R"({"id":4,"result":{}})", std::nullopt},
        {"client error", R"({"id":5,"error":{"code":1}})", std::nullopt},
        {"numeric method, no id", R"({"method":7})", std::nullopt},
        {"call without id", R"({"method":"tools/call","params":{"name":"archive"}})", std::nullopt},
        {"call with id null", R"({"id":null,"method":"tools/call","params":{"name":"archive"}})",
         std::nullopt},
        {"call before initialize", R"(  {"id":1,"method":"tools/call","params":{"name":"archive"}}  )",
         R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"done"}],"isError":false}})",
         "unknown"},
        {"initialize kept version",
         R"({"id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"A"}}})",
         withInfo(
             R"({"jsonrpc":"2.0","id":2,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},
                  "serverInfo":$INFO,"instructions":"Be kind."}})")},
        {"client from initialize",
         R"({"id":3,"method":"tools/call","params":{"name":"archive","arguments":{"ids":[1]}}})",
         R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"done"}],"isError":false}})",
         "A"},
        {"initialize current version",
         R"({"id":4,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})",
         withInfo(
             R"({"jsonrpc":"2.0","id":4,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},
                  "serverInfo":$INFO,"instructions":"Be kind."}})")},
        {"no clientInfo: unknown", R"({"id":5,"method":"tools/call","params":{"name":"archive"}})",
         R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"done"}],"isError":false}})",
         "unknown"},
        {"initialize other version",
         R"({"id":6,"method":"initialize","params":{"protocolVersion":"1.0","clientInfo":{"name":"A"}}})",
         withInfo(
             R"({"jsonrpc":"2.0","id":6,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},
                  "serverInfo":$INFO,"instructions":"Be kind."}})")},
        {"initialize without version",
         R"({"id":7,"method":"initialize","params":{"clientInfo":{"name":"A"}}})",
         withInfo(
             R"({"jsonrpc":"2.0","id":7,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{}},
                  "serverInfo":$INFO,"instructions":"Be kind."}})")},
        {"unsupported version before any method",
         R"({"id":8,"method":"initialize","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25"}}})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32022,"message":"Unsupported protocol version",
             "data":{"supported":["2026-07-28"],"requested":"2025-11-25"}}})"},
        {"unsupported version of an unknown method",
         R"({"id":9,"method":"nope","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"x"}}})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32022,"message":"Unsupported protocol version",
             "data":{"supported":["2026-07-28"],"requested":"x"}}})"},
        {"ping", R"({"id":"p","method":"ping"})", R"({"jsonrpc":"2.0","id":"p","result":{}})"},
        {"tools/list, handshake protocol",
         R"({"id":10,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":5}}})",
         withInfo(R"({"jsonrpc":"2.0","id":10,"result":{"tools":[$TOOL]}})")},
        {"tools/list, current protocol", R"({"id":11,"method":"tools/list","params":{)" + current + "}}}",
         withInfo(R"({"jsonrpc":"2.0","id":11,"result":{"tools":[$TOOL],"resultType":"complete","ttlMs":0,
                  "cacheScope":"private","_meta":{"io.modelcontextprotocol/serverInfo":$INFO}}})")},
        {"server/discover", R"({"id":12,"method":"server/discover"})",
         withInfo(
             R"({"jsonrpc":"2.0","id":12,"result":{"resultType":"complete","supportedVersions":["2026-07-28"],
                  "capabilities":{"tools":{}},"instructions":"Be kind.","ttlMs":0,"cacheScope":"private",
                  "_meta":{"io.modelcontextprotocol/serverInfo":$INFO}}})")},
        {"client from _meta, current protocol",
         R"({"id":13,"method":"tools/call","params":{"name":"archive",)" + current +
             R"(,"io.modelcontextprotocol/clientInfo":{"name":"B"}}}})",
         withInfo(
             R"({"jsonrpc":"2.0","id":13,"result":{"content":[{"type":"text","text":"done"}],"isError":false,
                  "resultType":"complete","_meta":{"io.modelcontextprotocol/serverInfo":$INFO}}})"),
         "B"},
        {"numeric tool name", R"({"id":14,"method":"tools/call","params":{"name":5,"arguments":[]}})",
         R"({"jsonrpc":"2.0","id":14,"error":{"code":-32602,"message":"Unknown tool: "}})"},
        {"unknown tool", R"({"id":15,"method":"tools/call","params":{"name":"list"}})",
         R"({"jsonrpc":"2.0","id":15,"error":{"code":-32602,"message":"Unknown tool: list"}})"},
        {"arguments not an object",
         R"({"id":16,"method":"tools/call","params":{"name":"archive","arguments":[1]}})",
         R"({"jsonrpc":"2.0","id":16,"error":{"code":-32602,"message":"arguments must be an object"}})"},
        {"unknown method", R"({"id":17,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":17,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
        {"params of another type", R"({"id":18,"method":"tools/call","params":3})",
         R"({"jsonrpc":"2.0","id":18,"error":{"code":-32602,"message":"Unknown tool: "}})"},
    };
    for (const LineCase& row : cases) {
        SCOPED_TRACE(row.note);
        // The provider's list grows over all rows, so each row is measured against the count
        // before it.
        const std::size_t callsBefore = provider->calls.size();
        const std::optional<std::string> answer = test::runTask(server.handle(row.line));
        // Past this check an answer implies an expected answer, so the dereference below is valid.
        // A mismatch ends the whole test, since later rows depend on the state left by earlier
        // ones.
        ASSERT_EQ(answer.has_value(), row.answer.has_value()) << answer.value_or("(none)");
        if (answer) {
            // Messages are separated by line ends, so a newline inside an answer would split it in
            // two.
            EXPECT_EQ(answer->find('\n'), std::string::npos);
            // Decoded values are compared because the expected texts contain line breaks and
            // another key order than the server writes.
            EXPECT_EQ(AnyJSON::decode(*answer), AnyJSON::decode(*row.answer)) << *answer;
        }
        if (row.calledBy) {
            // Asserted rather than expected, because back() on an empty list would be undefined.
            ASSERT_EQ(provider->calls.size(), callsBefore + 1);
            EXPECT_EQ(provider->calls.back().client, *row.calledBy);
            // Holds also for the rows that send no arguments at all: the provider gets an object
            // either way.
            EXPECT_EQ(provider->calls.back().arguments.kind(), AnyJSON::Kind::object);
        } else {
            // Covers refused calls too: an unknown tool or arguments such as [1] must be turned
            // down before the provider is reached.
            EXPECT_EQ(provider->calls.size(), callsBefore);
        }
    }
    // The first recorded call is the one before initialize, which had no arguments, so the missing
    // value must have become an empty object.
    EXPECT_EQ(provider->calls.front().arguments, AnyJSON(AnyJSON::Object{}));
}

TEST(MCPServer, EchoesWholeIdsAsIntegersAndKeepsThemWhenTextIsBroken) {
    auto provider = std::make_shared<RecordingProvider>();
    MCPServer server(provider, "tolvex-mail", "0");
    // The exact text is compared here, since the point is how the id is written: 7.0 must come
    // back as 7. This also fixes the key order to id, jsonrpc, result.
    for (const std::string id : {"7", "7.0"}) {
        const auto answer =
            test::runTask(server.handle(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, R"({"id":7,"jsonrpc":"2.0","result":{}})");
    }

    // The byte E9 followed by a space is not valid UTF-8 and must become U+FFFD, while the control
    // character 01 must be escaped. The true flag marks a failed tool, which is still reported as
    // a result with isError and not as a protocol error, so the id "x/1" has to survive.
    provider->result = MCPToolResult{"Subject: caf\xe9 / \x01", true};
    const auto answer =
        test::runTask(server.handle(R"({"id":"x/1","method":"tools/call","params":{"name":"archive"}})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->find("\\/"), std::string::npos) << "slashes are written as they are";
    EXPECT_EQ(AnyJSON::decode(*answer),
              AnyJSON::decode(R"({"jsonrpc":"2.0","id":"x/1","result":{"content":[{"type":"text",
                              "text":"Subject: caf\ufffd / \u0001"}],"isError":true}})"));
}

TEST(MCPServer, RepairsTextAndRefusesValuesThatCannotBeWritten) {
    // JSON has no form for infinity, so the call gives an empty result instead of a line.
    EXPECT_FALSE(MCPServer::jsonLine(AnyJSON(std::numeric_limits<double>::infinity())));
    // The bytes EF BF BD are U+FFFD in UTF-8, put in place of the lone FF. The slash in the key
    // stays unescaped.
    EXPECT_EQ(MCPServer::jsonLine(AnyJSON::object({{"a/b", "\xff"}})), "{\"a/b\":\"\xef\xbf\xbd\"}");
}

} // namespace
} // namespace tolvex
