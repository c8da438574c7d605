// One mail as it is handed to a model. A plain value.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tolvex {

struct AIMail {
    // The sender line as the caller writes it ("Name <address>", or the address alone).
    std::string from;
    // When it was sent; absent when unknown.
    std::optional<std::chrono::sys_seconds> date;
    std::string subject;
    // The mail's plain text.
    std::string text;

    bool operator==(const AIMail&) const = default;
};

} // namespace tolvex
