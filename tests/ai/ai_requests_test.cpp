/*
 * Runs the AI request code against a scripted ModelServer and checks what is retried, how long the
 * pauses are, which AIError comes out and what reaches the network ledger. The fixture shares one
 * server among its tests: restart() scripts the next answers, provider() or http() sends to it,
 * and the recording waiter notes pauses instead of waiting. Ledger rows are compared with the
 * server's request count before every restart and after each test. The cancel test uses a real run
 * loop and a real pause. The last two tests need no server and cover JSON extraction and error
 * texts.
 */
#include "ai/ai_test_support.h"
#include "ai/extract_json_object.h"
#include "ai/open_ai_compatible_provider.h"
#include "ai/send_ai_request.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/cancellation_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvex {
namespace {

using test::ModelServer;

// The pauses a sender asked for, in seconds; none is actually waited.
struct PauseLog {
    std::mutex lock;
    std::vector<double> seconds;
};

Task<void> noPause() {
    co_return;
}

// The callback holds its own reference to the log, so the log lives as long as any copy of the
// callback. The task it returns finishes as soon as it runs, which lets the retry go ahead at
// once.
AIRetryWait recording(const std::shared_ptr<PauseLog>& log) {
    return [log](std::chrono::duration<double> pause) {
        const std::lock_guard guard(log->lock);
        log->seconds.push_back(pause.count());
        return noPause();
    };
}

// Builds a request by hand, so that sendAIRequest can be tested without a provider around it.
LedgeredHTTP::Request post(const ModelServer& server, const std::string& path = "/v1/chat/completions") {
    LedgeredHTTP::Request request;
    request.method = "POST";
    request.url = server.httpBase() + path;
    request.headers = {{"content-type", "application/json"}};
    request.body = "{}";
    return request;
}

ModelServer::Answer answer(int status, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    return ModelServer::Answer{status, body, std::move(headers)};
}

const std::string okBody = R"({"choices": [{"message": {"content": "Fine."}}]})";

class AIRequests : public ::testing::Test {
protected:
    // Created once for the whole suite, so state left by one test reaches the next unless SetUp
    // clears it.
    static void SetUpTestSuite() { server_ = new ModelServer({}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // The shared server may still hold the last test's answers and requests. The ledger needs no
    // such reset, because each test gets a new fixture object with its own folder.
    void SetUp() override { server_->reset({}); }

    void TearDown() override { expectLedgerMatchesServer(); }

    // Every request the server saw since the last restart was written to the ledger, and nothing else.
    void expectLedgerMatchesServer() const {
        EXPECT_EQ(server_->requests().size(), ledger_.rows().size() - ledgerMark_);
    }

    // The counts are compared first, because reset() starts the server's request list afresh. The
    // mark then moves up to the present row count, so that earlier rounds drop out: with 2 old
    // rows and 2 new ones, 4 - 2 matches the server's 2.
    void restart(const std::vector<ModelServer::Answer>& answers) {
        expectLedgerMatchesServer();
        server_->reset(answers);
        ledgerMark_ = ledger_.rows().size();
    }

    LedgeredHTTP http() const { return test::clientFor(*server_, ledger_.ledger()); }

    // Each call makes a new provider, but all of them share pauses_ and the ledger, so pauses add
    // up over a test until they are cleared.
    OpenAICompatibleProvider provider() const {
        return OpenAICompatibleProvider(*Url::parse(server_->httpBase() + "/v1"), std::nullopt, "local-model",
                                        http(), recording(pauses_));
    }

    static ModelServer* server_;
    test::LedgerFolder ledger_;
    std::shared_ptr<PauseLog> pauses_ = std::make_shared<PauseLog>();
    std::size_t ledgerMark_ = 0;
};

ModelServer* AIRequests::server_ = nullptr;

TEST_F(AIRequests, RetriesOnceAfterAServerErrorAndRecordsEachAttempt) {
    restart({answer(503, "busy", {{"Retry-After", "0"}}), answer(200, okBody)});
    EXPECT_EQ(test::runTask(provider().complete({"s", "p", {}, 100, "Summarize: 2 messages"})), "Fine.");
    // A zero pause still goes through the waiter, so the log holds one entry and is not empty.
    EXPECT_EQ(pauses_->seconds, std::vector<double>{0});

    const std::vector<NetworkEvent> rows = ledger_.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const NetworkEvent& row : rows) {
        EXPECT_EQ(row.kind, "ai");
        EXPECT_EQ(row.accountID, std::nullopt);
        EXPECT_EQ(row.host, "127.0.0.1");
        EXPECT_EQ(row.port, server_->port());
        EXPECT_FALSE(row.encrypted);
        // The detail is the request's purpose followed by the model name in parentheses.
        EXPECT_EQ(row.detail, "Summarize: 2 messages (local-model)");
    }
}

TEST_F(AIRequests, WaitsWhatRetryAfterAsksWithinLimits) {
    // Numbers are held between 0 and 10 seconds: 30 becomes 10 and -5 becomes 0. A missing header,
    // or one that is not a plain decimal number (a date, blanks, an exponent, inf, nan, trailing
    // letters), gives the default of 2.
    const struct {
        std::optional<std::string> retryAfter;
        double seconds;
    } cases[] = {
        {"30", 10}, {"1.5", 1.5}, {"-5", 0},         {"Wed, 21 Oct 2026 07:28:00 GMT", 2},
        {"", 2},    {" 3", 2},    {"inf", 2},        {"nan", 2},
        {"2e0", 2}, {"3x", 2},    {std::nullopt, 2},
    };
    for (const auto& item : cases) {
        EXPECT_DOUBLE_EQ(aiRetryPause(item.retryAfter).count(), item.seconds)
            << item.retryAfter.value_or("-");
    }
    // The same values as the server sends them (a leading blank does not survive the wire).
    for (const auto& item : cases) {
        // A missing header has no value to send, and it must be ruled out before the text is
        // looked at.
        if (!item.retryAfter || item.retryAfter->starts_with(' ')) {
            continue;
        }
        restart({answer(429, "slow down", {{"Retry-After", *item.retryAfter}}), answer(200, okBody)});
        // Without this the pauses of earlier cases would still be in the log, and the comparison
        // with a single entry would fail from the second case on.
        pauses_->seconds.clear();
        test::runTask(sendAIRequest(post(*server_), http(), "d", recording(pauses_)));
        EXPECT_EQ(pauses_->seconds, std::vector<double>{item.seconds}) << *item.retryAfter;
        EXPECT_EQ(server_->requests().size(), 2u);
    }
}

TEST_F(AIRequests, PassesOnTheSecondFailureAndNeverRetriesOtherStatuses) {
    restart({answer(429, R"({"error": {"message": "Rate limit reached"}})"),
             answer(429, R"({"error": {"message": "Rate limit reached"}})")});
    const std::optional<AIError> limited = test::aiErrorOf(provider().complete({"s", "p", {}, 100, "Ask"}));
    ASSERT_TRUE(limited);
    EXPECT_EQ(*limited, AIError::http(429, "Rate limit reached"));
    EXPECT_EQ(limited->description(), "The AI provider returned an error (429): Rate limit reached");
    // Two requests and no third: the retry is used up, and the second 429 is what the caller gets.
    EXPECT_EQ(server_->requests().size(), 2u);

    // Each failure has a good answer queued behind it, so a wrong retry would show up as a success
    // and a second request. The 401 becomes its own kind of error, a body without a readable
    // message gives "no details", and the redirect is reported, not followed.
    const struct {
        ModelServer::Answer answer;
        AIError error;
    } once[] = {
        {answer(401, R"({"error": {"message": "bad key"}})"), AIError::rejectedKey()},
        {answer(404, "not here"), AIError::http(404, "no details")},
        {answer(302, "moved", {{"Location", "/elsewhere"}}), AIError::http(302, "no details")},
    };
    for (const auto& item : once) {
        restart({item.answer, answer(200, okBody)});
        EXPECT_EQ(test::aiErrorOf(provider().complete({"s", "p", {}, 100, "Ask"})), item.error);
        const std::vector<nlohmann::json> requests = server_->requests();
        ASSERT_EQ(requests.size(), 1u) << item.error.what();
        EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");
    }
}

// Shared by the two coroutines of the cancel test, which both run on the same loop.
struct Outcome {
    std::exception_ptr error;
    bool done = false;
};

// The arguments are taken by value so that they live in the coroutine's frame; references to the
// caller's temporaries would dangle once it suspends. No waiter is passed, so the pause is a real
// one.
Task<void> sendAndKeep(LedgeredHTTP::Request request, LedgeredHTTP http, std::shared_ptr<Outcome> outcome) {
    try {
        co_await sendAIRequest(std::move(request), std::move(http), "d");
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set after success and failure alike. Otherwise cancelLater would keep polling and the loop
    // would not end.
    outcome->done = true;
}

Task<void> cancelLater(TaskHandle task, std::shared_ptr<Outcome> outcome, RunLoop* loop) {
    // Leaves time for the first attempt to fail and the 10-second pause to begin, so that the
    // cancel lands inside the pause.
    co_await sleepFor(std::chrono::milliseconds(400));
    task.cancel();
    while (!outcome->done) {
        co_await sleepFor(std::chrono::milliseconds(10));
    }
    // Quits after the sender has finished, so its error is already stored when run() returns.
    loop->quit();
}

TEST_F(AIRequests, ACancelDuringThePauseEndsWithoutASecondAttempt) {
    restart({answer(503, "busy", {{"Retry-After", "10"}}), answer(200, okBody)});
    PollRunLoop loop;
    auto outcome = std::make_shared<Outcome>();
    const auto started = std::chrono::steady_clock::now();
    const TaskHandle sending = spawn(loop, sendAndKeep(post(*server_), http(), outcome));
    spawn(loop, cancelLater(sending, outcome, &loop));
    loop.run();

    // Sooner than the 10-second pause would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
    ASSERT_TRUE(outcome->error);
    // The cancel comes out as a CancellationError, not as the 503 that led to the pause.
    EXPECT_THROW(std::rethrow_exception(outcome->error), CancellationError);
    EXPECT_EQ(server_->requests().size(), 1u);
}

TEST(AIRequestsJSON, FindsTheOneObjectInAnAnswer) {
    // Text around the object is allowed, even array brackets. Two objects side by side, braces in
    // the wrong order, or a byte that is not valid UTF-8 give no object at all.
    const struct {
        std::string text;
        std::optional<AnyJSON> object;
    } cases[] = {
        {R"({"replies": ["Yes"]})", AnyJSON::object({{"replies", AnyJSON::array({"Yes"})}})},
        {"Sure! Here it is:\n{\"a\": {\"b\": 1}}\nHope that helps.",
         AnyJSON::object({{"a", AnyJSON::object({{"b", 1}})}})},
        {"```json\n{\"a\": 1}\n```", AnyJSON::object({{"a", 1}})},
        {R"([{"a": 1}])", AnyJSON::object({{"a", 1}})},
        {R"([1, 2])", std::nullopt},
        {R"({"a": 1} and {"b": 2})", std::nullopt},
        {"} first, then {", std::nullopt},
        {"no braces at all", std::nullopt},
        {"", std::nullopt},
        {"{\"a\": \"\xff\"}", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(extractJSONObject(item.text), item.object) << item.text;
    }
}

TEST(AIRequestsErrors, DescribeThemselves) {
    const struct {
        AIError error;
        std::string description;
    } cases[] = {
        {AIError::unavailable("No key."), "No key."},
        {AIError::badResponse("no text"), "Unexpected answer from the model: no text"},
        {AIError::http(500, "overloaded"), "The AI provider returned an error (500): overloaded"},
        {AIError::notConfigured(), "AI is turned off. Choose a provider in Settings."},
        {AIError::rejectedKey(), "The provider rejected the API key. Check it in Settings."},
        {AIError::refused(), "The model declined this request."},
        {AIError::truncated(), "The answer was cut off. Try a shorter message."},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(item.error.description(), item.description);
    }
    // Equality takes in the status, the text and the kind of error; each of these three lines
    // changes one and keeps the others where it can.
    EXPECT_NE(AIError::http(500, "a"), AIError::http(502, "a"));
    EXPECT_NE(AIError::http(500, "a"), AIError::http(500, "b"));
    EXPECT_NE(AIError::unavailable("a"), AIError::badResponse("a"));
}

} // namespace
} // namespace tolvex
