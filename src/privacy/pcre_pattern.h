#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// A compiled PCRE2 regular expression over UTF-8 text (invalid UTF-8 is tolerated, never matched
// inside). Compile once, share between threads: matching keeps its state per call.
class PcrePattern {
public:
    enum class LetterCase { sensitive, ignored };

    // A programming error (a pattern that does not compile) throws std::logic_error.
    explicit PcrePattern(std::string_view pattern, LetterCase letterCase = LetterCase::sensitive);
    ~PcrePattern();
    PcrePattern(const PcrePattern&) = delete;
    PcrePattern& operator=(const PcrePattern&) = delete;

    // The capture groups (group 0 first) when the pattern matches the whole text; unset groups are
    // none.
    std::optional<std::vector<std::optional<std::string>>> matchWhole(std::string_view text) const;

    // Whether the pattern matches somewhere in the text.
    bool found(std::string_view text) const;

    // The text with every match replaced by what `replacement` gives for its groups.
    std::string replaceAll(
        std::string_view text,
        const std::function<std::string(const std::vector<std::optional<std::string>>&)>& replacement) const;

    // The number of matches, and the text with every match removed.
    std::pair<std::string, int> removeAll(std::string_view text) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

} // namespace tolvex
