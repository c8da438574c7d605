#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Cuts the plain text of a received message into what the sender wrote and the quoted history below it
// (an attribution line, an original-message separator or copied header block, or a final run of ">"
// lines). A forwarded-message separator ends the search unsplit. Pure; the patterns are compiled once per
// process and shared by all threads.
struct QuotedText {
    struct Split {
        // The new text, trimmed of white space and line breaks.
        std::string body;
        // The quoted remainder from the marker line on, trimmed; absent when there is none.
        std::optional<std::string> quoted;

        bool operator==(const Split&) const = default;
    };

    static Split split(std::string_view text);

    // A "From:" line at `index` followed within six lines by "Sent:"/"Date:" and "Subject:" lines, or a
    // line naming the original message.
    static bool looksLikeHeaderBlock(const std::vector<std::string>& lines, std::size_t index);
};

} // namespace tolvex
