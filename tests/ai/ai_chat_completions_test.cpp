/*
 * Runs the chat completions provider over real HTTP against a local server with scripted answers,
 * and compares the text or AIError that comes back. The suite shares one server, while each test
 * has its own ledger of network events. restart gives the server new answers and marks how far the
 * ledger has grown, so that requests received since then can be matched against new ledger rows.
 * That match is checked at every restart and at the end of each test, which catches a request that
 * was sent but not recorded, or the reverse.
 */
#include "ai/ai_test_support.h"
#include "ai/open_ai_compatible_provider.h"
#include "ai/schema_instruction.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <variant>
#include <vector>

namespace tolvex {
namespace {

using test::ModelServer;

// Handed to the provider as its way of pausing, this ends at once, so the retry after a 503 costs
// no time.
Task<void> noPause(std::chrono::duration<double>) {
    co_return;
}

ModelServer::Answer answer(int status, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    return ModelServer::Answer{status, body, std::move(headers)};
}

// An empty list gives an empty array under "choices", which one of the error cases needs.
std::string choices(const std::vector<nlohmann::json>& list) {
    nlohmann::json body = nlohmann::json::object();
    body["choices"] = list;
    return body.dump();
}

// The content is JSON rather than a string so that a test can pass null.
nlohmann::json choice(const nlohmann::json& content, const std::string& finish = "stop") {
    return {{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", finish}};
}

const AnyJSON::Object schema = {{"type", "object"}, {"required", AnyJSON::array({"replies"})}};

class AIChatCompletions : public ::testing::Test {
protected:
    // IPv6 is asked for but may be missing on the machine; ipv6Port() is then empty, and the test
    // that needs it checks for that.
    static void SetUpTestSuite() { server_ = new ModelServer({.tlsHostNames = {}, .ipv6 = true}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Drops the requests left by the previous test and leaves no answers, so a test calls restart
    // before it expects one.
    void SetUp() override { server_->reset({}); }

    void TearDown() override { EXPECT_EQ(server_->requests().size(), ledger_.rows().size() - ledgerMark_); }

    void restart(const std::vector<ModelServer::Answer>& answers) {
        // Compared before the reset, which clears the server's requests but not the ledger. After
        // two rounds of one request each, the ledger has 2 rows and the mark is 1, leaving 1 to
        // match.
        EXPECT_EQ(server_->requests().size(), ledger_.rows().size() - ledgerMark_);
        server_->reset(answers);
        ledgerMark_ = ledger_.rows().size();
    }

    OpenAICompatibleProvider provider(const std::string& base, std::optional<std::string> key = std::nullopt,
                                      const std::string& model = "llama-4") const {
        // The parse result is dereferenced unchecked, so `base` must be a valid URL.
        return OpenAICompatibleProvider(*Url::parse(base), std::move(key), model,
                                        test::clientFor(*server_, ledger_.ledger(), {}), noPause);
    }

    std::string base(const std::string& path = "/v1") const { return server_->httpBase() + path; }

    // The answer's text, or the AIError it gave.
    std::variant<std::string, AIError> outcome(const OpenAICompatibleProvider& chat,
                                               const AIRequest& request = {"s", "p", {}, 10, "Ask"}) const {
        // Only AIError becomes a result; any other exception escapes and fails the test.
        try {
            return test::runTask(chat.complete(request));
        } catch (const AIError& error) {
            return error;
        }
    }

    static ModelServer* server_;
    test::LedgerFolder ledger_;
    std::size_t ledgerMark_ = 0;
};

ModelServer* AIChatCompletions::server_ = nullptr;

TEST_F(AIChatCompletions, RefusesAMissingModelOrARemotePlainAddressBeforeSending) {
    // An answer is ready, so a request sent by mistake would return "Hi" instead of the expected
    // error.
    restart({answer(200, choices({choice("Hi")}))});
    const AIError noModel = AIError::unavailable("Set a model name for this provider in Settings.");
    const AIError notHTTPS = AIError::unavailable("Use https, except for a model server on this computer.");
    // This address would be refused as well, so the result shows that the model name is checked
    // first.
    EXPECT_EQ(outcome(provider("http://model.invalid/v1", std::nullopt, "")),
              (std::variant<std::string, AIError>(noModel)));
    EXPECT_EQ(outcome(provider(base(), "key", "")), (std::variant<std::string, AIError>(noModel)));
    for (const char* address :
         {"http://model.invalid/v1", "http://127.0.0.2:8080/v1", "http://localhost.model.invalid/v1"}) {
        EXPECT_EQ(outcome(provider(address)), (std::variant<std::string, AIError>(notHTTPS))) << address;
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(ledger_.rows().size(), 0u);
}

TEST_F(AIChatCompletions, ReachesAServerOnThisComputerByAnyOfItsNames) {
    const std::string port = std::to_string(server_->port());
    // A trailing slash must not double the slash in the request path, and the host name is matched
    // whatever its case.
    for (const std::string& address : {base("/v1"), base("/v1/"), "http://LOCALHOST:" + port + "/v1"}) {
        restart({answer(200, choices({choice("Hi")}))});
        EXPECT_EQ(outcome(provider(address)), (std::variant<std::string, AIError>("Hi"))) << address;
        const std::vector<nlohmann::json> requests = server_->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["path"], "/v1/chat/completions") << address;
        const NetworkEvent row = ledger_.rows().back();
        EXPECT_EQ(row.port, server_->port());
        EXPECT_FALSE(row.encrypted);
        EXPECT_EQ(row.detail, "Ask (llama-4)");
    }
    // The last address of the loop was written "LOCALHOST"; the ledger has it in lower case.
    EXPECT_EQ(ledger_.rows().back().host, "localhost");
    EXPECT_EQ(provider(base()).destination(), "127.0.0.1:" + port);
    // The port is named only when the address gives one.
    EXPECT_EQ(provider("http://localhost/v1").destination(), "localhost");
    // A model server on the same computer is still reached over a connection and does not count as
    // on-device.
    EXPECT_FALSE(provider(base()).onDevice());

    // The IPv6 part comes last so that everything above is checked on machines without it.
    if (!server_->ipv6Port()) {
        TOLVEX_SKIP_OR_FAIL("the loopback interface has no IPv6 address");
    }
    const std::string v6 = "http://[::1]:" + std::to_string(*server_->ipv6Port()) + "/v1";
    restart({answer(200, choices({choice("Hi")}))});
    EXPECT_EQ(outcome(provider(v6)), (std::variant<std::string, AIError>("Hi")));
    ASSERT_EQ(server_->requests().size(), 1u);
    EXPECT_EQ(server_->requests()[0]["address"], "::1");
    EXPECT_EQ(ledger_.rows().back().host, "::1");
    // The brackets of the URL are gone in both the ledger's host and the destination.
    EXPECT_EQ(provider(v6).destination(), "::1:" + std::to_string(*server_->ipv6Port()));
}

TEST_F(AIChatCompletions, BuildsTheRequestFromTheSchemaAndTheKey) {
    // A server on this computer gets 180 seconds, a remote one 90.
    EXPECT_EQ(provider(base()).httpRequest({"", "", {}, 1, ""}).timeout, std::chrono::seconds(180));
    EXPECT_EQ(provider("https://api.example.com/v1").httpRequest({"", "", {}, 1, ""}).timeout,
              std::chrono::seconds(90));
    // The path is extended in front of the query, not after it.
    EXPECT_EQ(provider("https://api.example.com/v1?x=1").completionsURL(),
              "https://api.example.com/v1/chat/completions?x=1");

    // A missing key and an empty one must behave alike: neither sends an Authorization header.
    const struct {
        std::optional<std::string> key;
        std::optional<AnyJSON::Object> schema;
        std::string system;
    } cases[] = {
        {std::nullopt, std::nullopt, "Be brief."},
        {"", schema, ""},
        {"sk-local-1", schema, "Be brief."},
    };
    for (const auto& item : cases) {
        restart({answer(200, choices({choice("Hi")}))});
        test::runTask(provider(base(), item.key).complete({item.system, "Hello?", item.schema, 99, "Ask"}));
        const std::vector<nlohmann::json> requests = server_->requests();
        ASSERT_EQ(requests.size(), 1u);
        const bool keyed = item.key && !item.key->empty();
        EXPECT_EQ(test::headerField(requests[0], "authorization"),
                  keyed ? std::optional<std::string>("Bearer " + *item.key) : std::nullopt);
        EXPECT_EQ(test::headerField(requests[0], "content-type"), "application/json");

        // The schema travels inside the system message. With an empty system text, the message is
        // the instruction alone, including its leading blank lines.
        const std::string system = item.system + (item.schema ? schemaInstruction(*item.schema) : "");
        nlohmann::json body = {
            {"model", "llama-4"},
            {"messages",
             {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", "Hello?"}}}},
        };
        if (item.schema) {
            // This asks only for some JSON object; the schema itself is not repeated here.
            body["response_format"] = {{"type", "json_object"}};
        }
        // The whole body is compared, so any extra field fails, and the 99 given in the request
        // must not appear. Parsing first makes key order irrelevant.
        EXPECT_EQ(nlohmann::json::parse(requests[0]["body"].get<std::string>()), body);
    }
    // The keys come out sorted, although `schema` lists "type" first.
    EXPECT_EQ(schemaInstruction(schema),
              "\n\nAnswer with only a JSON object matching this JSON Schema, no other text:\n"
              R"({"required":["replies"],"type":"object"})");
}

TEST_F(AIChatCompletions, MapsEachAnswerToItsTextOrError) {
    const std::string whole(3000, 'w');
    // `requests` is how many the server must have received: a 503 is tried again and takes the
    // second answer, while 400 and 401 are final. Of several choices the first wins, and a finish
    // reason of "length" is an error even though text came with it. A server's error may be a
    // plain string or an object with a message, but a 401 gives the rejected-key error whatever
    // its body says. An event stream is not read as an answer.
    const struct {
        std::vector<ModelServer::Answer> answers;
        std::variant<std::string, AIError> outcome;
        std::size_t requests;
    } cases[] = {
        {{answer(200, choices({choice("First"), choice("Second")}))}, std::string("First"), 1},
        {{answer(200, choices({choice("Partial", "length")}))}, AIError::truncated(), 1},
        {{answer(200, choices({choice(nullptr)}))}, AIError::badResponse("no text"), 1},
        {{answer(200, choices({choice("")}))}, AIError::badResponse("no text"), 1},
        {{answer(200, choices({}))}, AIError::badResponse("no text"), 1},
        {{answer(200, "not json")}, AIError::badResponse("no text"), 1},
        {{answer(400, R"({"error": "model not found"})")}, AIError::http(400, "model not found"), 1},
        {{answer(400, R"({"error": {"message": "bad request", "code": 7}})")},
         AIError::http(400, "bad request"),
         1},
        {{answer(401, R"({"error": "who are you"})")}, AIError::rejectedKey(), 1},
        {{answer(503, ""), answer(200, choices({choice("Later")}))}, std::string("Later"), 2},
        {{ModelServer::Answer{200, choices({choice(whole)}), {}, 20, 1.0}}, whole, 1},
        {{ModelServer::Answer{200,
                              "data: " + choices({choice("Hi")}) + "\n\ndata: [DONE]\n\n",
                              {{"Content-Type", "text/event-stream"}},
                              3,
                              0.1}},
         AIError::badResponse("no text"),
         1},
    };
    for (const auto& item : cases) {
        // A fresh start for each case keeps its request count apart from those before it.
        restart(item.answers);
        EXPECT_EQ(outcome(provider(base(), "sk-1")), item.outcome);
        EXPECT_EQ(server_->requests().size(), item.requests);
    }
}

} // namespace
} // namespace tolvex
