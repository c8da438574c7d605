#pragma once

#include "platform/any_json.h"

#include <optional>
#include <string_view>

namespace tolvex {

// The JSON object in a model's answer: the whole text when it is one object, else the stretch from the
// first "{" through the last "}" when that is valid JSON; none otherwise. Never throws on any text.
std::optional<AnyJSON> extractJSONObject(std::string_view text);

} // namespace tolvex
