/*
 * Sends a request at most twice and works out how long to wait in between. sendAIRequest runs each
 * attempt on an executor; when the first answer has a retryable status, aiRetryPause turns its
 * "retry-after" field into a pause, which is waited out before the second attempt. The second
 * answer is returned whatever its status.
 */
#include "ai/send_ai_request.h"

#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/cancellation_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stop_token>
#include <utility>

namespace tolvex {

namespace {

constexpr std::chrono::duration<double> defaultPause{2.0};
constexpr double longestPause = 10.0;

bool isRetried(int status) {
    return status == 429 || status >= 500;
}

std::optional<double> decimalNumber(const std::string& text) {
    std::string_view digits = text;
    // A sign is part of the number; white space is not.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "3" is a number, while "3 s" or an HTTP date is not.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::chrono::duration<double> aiRetryPause(const std::optional<std::string>& retryAfter) {
    const std::optional<double> seconds = retryAfter ? decimalNumber(*retryAfter) : std::nullopt;
    // std::from_chars also reads "inf" and "nan", which must not reach the clamp.
    if (!seconds || !std::isfinite(*seconds)) {
        return defaultPause;
    }
    // "30" gives 10 seconds, "-4" gives 0 and "1.5" stays 1.5.
    return std::chrono::duration<double>(std::clamp(*seconds, 0.0, longestPause));
}

Task<void> sleepBeforeRetry(std::chrono::duration<double> pause) {
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(pause);
    co_await sleepFor(delay);
}

Task<LedgeredHTTP::Result> sendAIRequest(LedgeredHTTP::Request request, LedgeredHTTP http, std::string detail,
                                         AIRetryWait wait) {
    for (bool firstAttempt = true;; firstAttempt = false) {
        // The captures are copies, so the request is still intact for a second attempt.
        auto attempt = [http, request, detail](std::stop_token stop) {
            return http.send(request, NetworkLedger::Kind::ai, std::nullopt, detail,
                             LedgeredHTTP::Redirects::refuse, std::move(stop));
        };
        LedgeredHTTP::Result result = co_await onExecutor(std::move(attempt));
        if (!firstAttempt || !isRetried(result.response.statusCode)) {
            co_return result;
        }
        const std::chrono::duration<double> pause = aiRetryPause(result.response.headerField("retry-after"));
        Task<void> pausing = wait ? wait(pause) : sleepBeforeRetry(pause);
        co_await std::move(pausing);
        // The wait returns normally even when cancelled, so without this check a cancelled task
        // would send the request again.
        if (isTaskCancelled()) {
            throw CancellationError();
        }
    }
}

} // namespace tolvex
