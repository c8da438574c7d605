/*
 * Builds a chat completions request, sends it and reduces the reply to its text or to an AIError.
 * complete copies the provider into completeWith, which calls httpRequest, hands the result to
 * sendAIRequest and passes the final status and body to answerText. The checks in httpRequest come
 * before any sending, so a wrong setup fails without network traffic. The provider's fields are
 * set in the constructor and not changed by the methods here.
 */
#include "ai/open_ai_compatible_provider.h"

#include "ai/ai_error.h"
#include "ai/schema_instruction.h"

#include <chrono>
#include <utility>

namespace tolvex {

namespace {

// An IPv6 literal stands in brackets inside a URL: "[::1]" becomes "::1", the form used for the
// loopback check and for display. The size test also keeps front() and back() from being called on
// an empty string.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string hostOf(const Url& url) {
    return withoutBrackets(url.host().value_or(std::string()));
}

// The parameters are taken by value because a coroutine keeps them in its own frame. With
// references, the provider or request could be destroyed while the task is still suspended.
Task<std::string> completeWith(OpenAICompatibleProvider provider, AIRequest request, AIRetryWait wait) {
    LedgeredHTTP::Request post = provider.httpRequest(request);
    std::string detail = request.purpose + " (" + provider.model() + ")";
    LedgeredHTTP::Result result =
        co_await sendAIRequest(std::move(post), provider.http(), std::move(detail), std::move(wait));
    co_return OpenAICompatibleProvider::answerText(result.response.statusCode, result.body);
}

} // namespace

// An empty key becomes nullopt so that httpRequest can decide on the authorization header by
// presence alone.
OpenAICompatibleProvider::OpenAICompatibleProvider(Url baseURL, std::optional<std::string> apiKey,
                                                   std::string model, LedgeredHTTP http,
                                                   AIRetryWait retryWait)
    : baseURL_(std::move(baseURL)), apiKey_(apiKey && !apiKey->empty() ? std::move(apiKey) : std::nullopt),
      model_(std::move(model)), http_(std::move(http)), retryWait_(std::move(retryWait)) {}

std::string OpenAICompatibleProvider::destination() const {
    const std::optional<std::string> host = baseURL_.host();
    if (!host || host->empty()) {
        return baseURL_.toString();
    }
    const std::optional<int> port = baseURL_.port();
    return withoutBrackets(*host) + (port ? ":" + std::to_string(*port) : std::string());
}

std::string OpenAICompatibleProvider::completionsURL() const {
    const std::string& text = baseURL_.toString();
    // The path ends where the query or the fragment begins.
    std::size_t end = text.size();
    // The fragment is the last part of a URL and the query comes just before it, so both lengths
    // are taken off the end, each with 1 more for its "#" or "?". For a base ending in "/v1?a=b",
    // 3 + 1 characters come off, and the result ends in "/v1/chat/completions?a=b". The query and
    // fragment are put back after the new path.
    if (const std::optional<std::string> fragment = baseURL_.fragment()) {
        end -= fragment->size() + 1;
    }
    if (const std::optional<std::string> query = baseURL_.query()) {
        end -= query->size() + 1;
    }
    const std::string beforePath = text.substr(0, end);
    const std::string separator = beforePath.ends_with('/') ? "" : "/";
    return beforePath + separator + "chat/completions" + text.substr(end);
}

LedgeredHTTP::Request OpenAICompatibleProvider::httpRequest(const AIRequest& request) const {
    // 1-2. Nothing is sent, and nothing written to the ledger, without a model or to a remote http host.
    if (model_.empty()) {
        throw AIError::unavailable("Set a model name for this provider in Settings.");
    }
    // Any scheme other than https passes only for a loopback host, so the prompt and the key do
    // not cross a network unencrypted.
    if (baseURL_.scheme() != "https" && !LedgeredHTTP::isLoopbackHost(hostOf(baseURL_))) {
        throw AIError::unavailable("Use https, except for a model server on this computer.");
    }
    // 3-6.
    LedgeredHTTP::Request post;
    post.method = "POST";
    post.url = completionsURL();
    // The timeout follows the final address that is posted to, not the base address. If that
    // address does not parse, it counts as remote and gets 90 seconds instead of 180.
    const std::optional<Url> target = Url::parse(post.url);
    const bool local = target && LedgeredHTTP::isLoopbackHost(hostOf(*target));
    post.timeout = std::chrono::seconds(local ? 180 : 90);
    post.headers = {{"content-type", "application/json"}};
    if (apiKey_) {
        post.headers.emplace_back("authorization", "Bearer " + *apiKey_);
    }
    post.body = body(request).encode();
    return post;
}

AnyJSON OpenAICompatibleProvider::body(const AIRequest& request) const {
    std::string system = request.system;
    // The schema itself travels only in the system text. The "response_format" field set further
    // down asks just for some JSON object, so the two belong together, and a request without a
    // schema gets neither.
    if (request.schema) {
        system += schemaInstruction(*request.schema);
    }
    AnyJSON::Object body = {
        {"model", model_},
        {"messages", AnyJSON::array({AnyJSON::object({{"role", "system"}, {"content", system}}),
                                     AnyJSON::object({{"role", "user"}, {"content", request.prompt}})})},
    };
    if (request.schema) {
        body.emplace("response_format", AnyJSON::object({{"type", "json_object"}}));
    }
    return body;
}

// The body is decoded once, before the status is looked at, because failures and successes both
// read from it. A body that is not valid JSON leaves `answer` empty: a failure status then reports
// "no details", and a success status becomes a bad response.
std::string OpenAICompatibleProvider::answerText(int status, const std::string& body) {
    const std::optional<AnyJSON> answer = AnyJSON::decodeIfValid(body);
    if (status < 200 || status > 299) {
        if (status == 401) {
            throw AIError::rejectedKey();
        }
        std::string message = "no details";
        // Servers report errors in two shapes. {"error": {"message": "x"}} and {"error": "x"} both
        // give "x"; anything else keeps "no details".
        if (const std::optional<AnyJSON> error = answer ? (*answer)["error"] : std::nullopt) {
            const std::optional<AnyJSON> nested = (*error)["message"];
            if (nested && nested->stringValue()) {
                message = *nested->stringValue();
            } else if (error->stringValue()) {
                message = *error->stringValue();
            }
        }
        throw AIError::http(status, message);
    }
    const std::optional<AnyJSON> choices = answer ? (*answer)["choices"] : std::nullopt;
    const AnyJSON::Array* list = choices ? choices->arrayValue() : nullptr;
    if (!list || list->empty()) {
        throw AIError::badResponse("no text");
    }
    const AnyJSON& first = list->front();
    // This comes before the content is read because an answer stopped by the length limit can
    // still carry text, and that partial text must not be returned as a complete answer.
    if (const std::optional<AnyJSON> finish = first["finish_reason"];
        finish && finish->stringValue() && *finish->stringValue() == "length") {
        throw AIError::truncated();
    }
    const std::optional<AnyJSON> message = first["message"];
    const std::optional<AnyJSON> content = message ? (*message)["content"] : std::nullopt;
    if (!content || !content->stringValue() || content->stringValue()->empty()) {
        throw AIError::badResponse("no text");
    }
    return *content->stringValue();
}

// Not a coroutine itself: it copies the whole provider into the task, so the task does not depend
// on this object staying alive.
Task<std::string> OpenAICompatibleProvider::complete(AIRequest request) const {
    return completeWith(*this, std::move(request), retryWait_);
}

} // namespace tolvex
