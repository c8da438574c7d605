// One request to a language model, as every AI feature builds it and every provider takes it.
#pragma once

#include "platform/any_json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct AIRequest {
    // The instruction (system) text.
    std::string system;
    // The user turn: the text to answer or work on.
    std::string prompt;
    // A JSON Schema the answer must match; absent for free text.
    std::optional<AnyJSON::Object> schema;
    // The most tokens of the answer; only some providers send it.
    std::int64_t maxTokens = 0;
    // What is being sent, for the user; the HTTP providers write it into the network ledger.
    std::string purpose;

    bool operator==(const AIRequest&) const = default;
};

} // namespace tolvex
