// The outcome of one tool call in words, with a flag for calls that failed or were refused.
#pragma once

#include <string>

namespace tolvex {

struct MCPToolResult {
    std::string text;
    bool isError = false;

    bool operator==(const MCPToolResult&) const = default;
};

} // namespace tolvex
