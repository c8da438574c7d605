// OpenAI-style chat completions on any server that speaks them: a remote service over https, or a model
// server on this computer over plain http. A JSON Schema travels as an instruction at the end of the
// system text. An immutable value; see AIProvider.
#pragma once

#include "ai/ai_provider.h"
#include "ai/send_ai_request.h"
#include "net/http/ledgered_http.h"
#include "platform/url.h"

#include <optional>
#include <string>

namespace tolvex {

class OpenAICompatibleProvider : public AIProvider {
public:
    // An empty `apiKey` is kept as none. `retryWait`: see sendAIRequest.
    OpenAICompatibleProvider(Url baseURL, std::optional<std::string> apiKey, std::string model,
                             LedgeredHTTP http, AIRetryWait retryWait = {});

    const Url& baseURL() const { return baseURL_; }
    const std::optional<std::string>& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }
    const LedgeredHTTP& http() const { return http_; }

    // The host of the base address, with ":" and the port when it names one; the whole address when it
    // has no host.
    std::string destination() const override;
    bool onDevice() const override { return false; }
    Task<std::string> complete(AIRequest request) const override;

    // The POST for `request`. Throws AIError::unavailable without a model name or for plain http to a
    // host other than this computer, and AnyJSONEncodingError for text that is not UTF-8.
    LedgeredHTTP::Request httpRequest(const AIRequest& request) const;
    // The address of the completions: the base path, one "/", then "chat/completions".
    std::string completionsURL() const;
    AnyJSON body(const AIRequest& request) const;
    // The text of a finished exchange, or the AIError it stands for.
    static std::string answerText(int status, const std::string& body);

private:
    Url baseURL_;
    std::optional<std::string> apiKey_;
    std::string model_;
    LedgeredHTTP http_;
    AIRetryWait retryWait_;
};

} // namespace tolvex
