// The POST that both HTTP providers send: through the ledgered client (kind "ai", no account, redirects
// refused), on a worker thread, with one retry after a 429 or 5xx answer.
#pragma once

#include "net/http/ledgered_http.h"
#include "platform/async/task.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tolvex {

// Waits out the pause before the retry. The default sleeps on the task's loop; tests put a recorder in
// its place. A wait that ends because the task was cancelled must return normally: the caller checks.
using AIRetryWait = std::function<Task<void>(std::chrono::duration<double>)>;

// The pause that a "retry-after" value asks for: its number of seconds, at most 10 and at least 0;
// 2 seconds when the field is missing or its whole value is not a finite decimal number.
std::chrono::duration<double> aiRetryPause(const std::optional<std::string>& retryAfter);

// Sleeps for the pause on the current task's loop.
Task<void> sleepBeforeRetry(std::chrono::duration<double> pause);

// The body and response of the last attempt, whatever its status. Throws what LedgeredHTTP::send throws
// (the first attempt's failure is not retried) and CancellationError when the task is cancelled during
// the pause. `wait` empty: sleepBeforeRetry.
Task<LedgeredHTTP::Result> sendAIRequest(LedgeredHTTP::Request request, LedgeredHTTP http, std::string detail,
                                         AIRetryWait wait = {});

} // namespace tolvex
