/*
 * Sends seven mail AI operations over HTTP to a local model server and checks what arrived there.
 * The server's queue holds one scripted answer per operation, runAll awaits the operations one
 * after another, and the logged requests and ledger rows are then matched by index with the golden
 * requests. The answers, the calls in runAll and the list of golden names must therefore stay in
 * the same order.
 */
#include "ai/ai_test_support.h"
#include "ai/mail_ai.h"
#include "ai/mail_ai_fixtures.h"
#include "ai/open_ai_compatible_provider.h"
#include "ai/schema_instruction.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::ModelServer;

// Wraps the text in the envelope of a chat completion; dump does the escaping, so the content may
// itself be JSON with quotes.
ModelServer::Answer answerWith(const std::string& content) {
    nlohmann::json body = nlohmann::json::object();
    body["choices"] = nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}});
    return ModelServer::Answer{200, body.dump(), {{"Content-Type", "application/json"}}};
}

// The MailAI is taken by value so that the coroutine frame owns it across suspensions. Checks in
// here are EXPECT ones, as ASSERT contains a plain return, which a coroutine can't have. The
// inputs have to agree with those behind the golden files.
Task<void> runAll(MailAI ai) {
    const std::vector<AIMail> mails = test::conversation();
    const MailAI::Result summary = co_await ai.summarize(mails);
    EXPECT_EQ(summary.text, "A summary.");
    // The port differs between runs, so only the host is compared.
    EXPECT_TRUE(summary.destination.starts_with("127.0.0.1:")) << summary.destination;
    const MailAI::Suggestions replies = co_await ai.suggestReplies(mails, "Chris Doe");
    EXPECT_EQ(replies.replies, (std::vector<std::string>{"Yes.", "No."}));
    const std::string rewritten = co_await ai.rewrite(
        "hi ana,\n\nok for march 3\n\n> Can you confirm by Friday?\n", MailAI::Style::moreFormal);
    EXPECT_EQ(rewritten, "Dear Ana,");
    const MailAI::Result translation = co_await ai.translate(mails[0], "German");
    EXPECT_EQ(translation.text, "Hallo,");
    const std::optional<MailAI::Exchange> earlier = MailAI::Exchange{"Where is it?", "At the hotel [1]."};
    const MailAI::Answer answer = co_await ai.ask("When is the offsite?", mails, earlier);
    // Citations count from 1 in the text and from 0 in the result: "[1]" becomes 0, and "[2]" in
    // the chat answer below becomes 1.
    EXPECT_EQ(answer.cited, std::vector<int>{0});
    const std::vector<std::string> listed = {"Ana Lima: Venue for the offsite", "bo@example.net: Lunch"};
    const ChatPlan plan = co_await ai.route("archive the first", "what's new?", listed);
    EXPECT_EQ(plan.action, ChatPlan::Action::archive);
    const std::vector<MailAI::Exchange> history = {
        {"first?", "one"}, {"second?", "two"}, {"third?", "three"}, {"fourth?", "four"}, {"fifth?", "five"}};
    const MailAI::Answer chat = co_await ai.answerChat("What do I owe?", test::gathered(), history);
    EXPECT_EQ(chat.cited, (std::vector<int>{1}));
}

TEST(MailAILive, SendsEachOperationThroughAChatCompletionsServer) {
    const ModelServer server({});
    server.reset(
        {answerWith("A summary.\n"), answerWith(R"({"replies": ["Yes.", "No."]})"), answerWith("Dear Ana,"),
         answerWith("Hallo,"), answerWith("March 3 [1]."),
         answerWith(R"({"sources": [], "search": "", "days": 0, "action": "archive", "targets": [1]})"),
         answerWith("Bo said it works [2].")});
    test::LedgerFolder ledger;
    auto provider =
        std::make_shared<OpenAICompatibleProvider>(*Url::parse(server.httpBase() + "/v1"), std::nullopt,
                                                   "llama-4", test::clientFor(server, ledger.ledger()));
    // fixedNow keeps the requests independent of the day the test runs.
    test::runTask(runAll(MailAI(provider, test::fixedNow)));

    const std::vector<std::string> goldens = {"summarize", "suggest_replies", "rewrite",    "translate",
                                              "ask",       "route",           "answer_chat"};
    const std::vector<nlohmann::json> requests = server.requests();
    const std::vector<NetworkEvent> rows = ledger.rows();
    // These two stop the test, as the loop indexes both lists up to goldens.size().
    ASSERT_EQ(requests.size(), goldens.size());
    ASSERT_EQ(rows.size(), goldens.size());
    for (std::size_t index = 0; index < goldens.size(); ++index) {
        const AIRequest golden = test::readGoldenRequest(goldens[index]);
        // The log holds the body as a string inside JSON, hence the second parse.
        const nlohmann::json body = nlohmann::json::parse(requests[index]["body"].get<std::string>());
        // The golden request has the bare system text; the provider appends the schema instruction
        // when there is a schema.
        const std::string system = golden.system + (golden.schema ? schemaInstruction(*golden.schema) : "");
        EXPECT_EQ(body["messages"][0]["content"], system) << goldens[index];
        EXPECT_EQ(body["messages"][1]["content"], golden.prompt) << goldens[index];
        EXPECT_EQ(body.contains("response_format"), golden.schema.has_value()) << goldens[index];
        EXPECT_FALSE(body.contains("max_tokens"));
        EXPECT_EQ(rows[index].detail, golden.purpose + " (llama-4)");
        EXPECT_EQ(rows[index].kind, "ai");
    }
    // Index 1 is the suggestReplies request; its system message must contain the encoded schema
    // word for word.
    const nlohmann::json replies = nlohmann::json::parse(requests[1]["body"].get<std::string>());
    EXPECT_NE(
        replies["messages"][0]["content"].get<std::string>().find(AnyJSON(MailAI::replySchema()).encode()),
        std::string::npos);
}

} // namespace
} // namespace tolvex
