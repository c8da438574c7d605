// The criteria of a server search; a message matches when it meets every criterion that is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct ServerSearch {
    // Free text anywhere in the message; absent or empty means none.
    std::optional<std::string> text;
    // One sender criterion per entry.
    std::vector<std::string> from;
    // true: only unseen; false: only seen; absent: either.
    std::optional<bool> unseen;
    // true: only flagged; false: no criterion.
    bool flagged = false;
    // The Message-ID header holds this text; absent means none.
    std::optional<std::string> messageID{};

    // Whether there is a text or sender criterion; `unseen` and `flagged` do not count.
    bool hasCriteria() const { return (text && !text->empty()) || !from.empty(); }

    bool operator==(const ServerSearch&) const = default;
};

} // namespace tolvex
