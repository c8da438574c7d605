// Full-text patterns built from user text without letting that text form FTS5 syntax. The text is cut
// into terms by the rule of FTS5's ascii tokenizer (a term is a maximal run of ASCII letters, ASCII
// digits and bytes outside ASCII; ASCII letters fold to lower case), so a term never holds an
// operator, a quote, a parenthesis, a colon, an asterisk, a caret, a plus or a minus sign. Pure;
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct FullTextTerms {
    // The terms of `text` in order, repeats kept.
    static std::vector<std::string> split(std::string_view text);

    // Every term as a prefix, all required: "invoice* march*". None when the text has no term or FTS5
    // refuses the pattern.
    static std::optional<std::string> allPrefixesPattern(std::string_view text);
    // Any term as a whole token: "board OR meeting". None as above.
    static std::optional<std::string> anyTermPattern(std::string_view text);

    // The text as one phrase for a trigram table, its quotes doubled. None when it holds fewer than three
    // code points (a trigram table cannot narrow those).
    static std::optional<std::string> trigramPhrase(const std::string& text);
    // Pieces of three code points, each a phrase for a trigram table, all required:
    // "\"ann\" AND \"a@e\"". None for no piece.
    static std::optional<std::string> trigramPieces(const std::vector<std::string>& pieces);

    // True when FTS5 accepts `pattern` as a query (checked on a private in-memory table).
    static bool isAccepted(const std::string& pattern);
};

} // namespace tolvex
