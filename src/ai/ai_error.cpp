/*
 * Builds every AIError through one private constructor, so that each kind gets its matching
 * payload, status and user sentence. The payload keeps the bare detail while what() holds the full
 * sentence; the two are the same only for unavailable.
 */
#include "ai/ai_error.h"

#include <utility>

namespace tolvex {

AIError::AIError(Kind kind, std::string payload, int status, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)), status_(status) {}

AIError AIError::unavailable(const std::string& text) {
    return AIError(Kind::unavailable, text, 0, text);
}

AIError AIError::badResponse(const std::string& detail) {
    return AIError(Kind::badResponse, detail, 0, "Unexpected answer from the model: " + detail);
}

// For example, http(503, "busy") keeps "busy" and 503 apart and reads "The AI provider returned an
// error (503): busy".
AIError AIError::http(int status, const std::string& message) {
    return AIError(Kind::http, message, status,
                   "The AI provider returned an error (" + std::to_string(status) + "): " + message);
}

AIError AIError::notConfigured() {
    return AIError(Kind::notConfigured, {}, 0, "AI is turned off. Choose a provider in Settings.");
}

AIError AIError::rejectedKey() {
    return AIError(Kind::rejectedKey, {}, 0, "The provider rejected the API key. Check it in Settings.");
}

AIError AIError::refused() {
    return AIError(Kind::refused, {}, 0, "The model declined this request.");
}

AIError AIError::truncated() {
    return AIError(Kind::truncated, {}, 0, "The answer was cut off. Try a shorter message.");
}

} // namespace tolvex
