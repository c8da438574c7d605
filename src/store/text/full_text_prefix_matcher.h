// Decides in memory whether texts match an all-prefixes pattern ("invoice* march*") as the store's
// unicode61 full-text tables would: every term, cut into tokens by SQLite's own unicode61 tokenizer, is
// a phrase whose tokens follow each other in one text, the last one as a prefix. Lets a walk of a few
// rows test them without a full-text query that would list every match. One per thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class FullTextPrefixMatcher {
public:
    // None when a term has no token (the full-text query then decides).
    static std::optional<FullTextPrefixMatcher> make(const std::vector<std::string>& terms);

    // The terms without repeats and without those another term implies ("inv" beside "invoice", "ann"
    // beside "ann-marie"): all of them together match the rows all of `terms` match. Order kept.
    static std::vector<std::string> distinctTerms(const std::vector<std::string>& terms);

    size_t phraseCount() const { return phrases_.size(); }
    // True when every phrase occurs in one of the texts (each text one column of a row).
    bool matches(const std::vector<std::string_view>& texts) const;
    // Sets found[i] (one entry per phrase, in the order of the terms) when phrase i occurs in one of the
    // texts; entries already set stay set, and reading stops once all are.
    void find(const std::vector<std::string_view>& texts, std::vector<bool>& found) const;

private:
    explicit FullTextPrefixMatcher(std::vector<std::vector<std::string>> phrases)
        : phrases_(std::move(phrases)) {}

    std::vector<std::vector<std::string>> phrases_;
};

} // namespace tolvex
