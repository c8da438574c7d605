/*
 * Turns free text into FTS5 MATCH patterns. Text is cut into lower-cased terms, the terms are
 * joined with a suffix and a separator, and the result is tried on a private in-memory table
 * before it is returned, so the caller gets a pattern that FTS5 took or none. The two trigram
 * builders skip that trial and rely on quoting alone: each phrase stands in double quotes, with
 * the quotes inside it doubled.
 */
#include "store/text/full_text_terms.h"

#include "store/sql/sql_connection.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <memory>

namespace tolvex {

namespace {

bool isTermByte(unsigned char byte) {
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}

std::optional<std::string> joinedTerms(std::string_view text, const std::string& suffix,
                                       const std::string& separator) {
    const std::vector<std::string> terms = FullTextTerms::split(text);
    if (terms.empty())
        return std::nullopt;
    std::string pattern;
    for (const std::string& term : terms) {
        if (!pattern.empty())
            pattern += separator;
        pattern += term + suffix;
    }
    // Lower-casing already keeps a typed OR or NOT from acting as an operator, since FTS5 knows
    // these only in capitals; the trial catches whatever else it refuses.
    if (!FullTextTerms::isAccepted(pattern))
        return std::nullopt;
    return pattern;
}

// One empty FTS5 table per thread, tokenised like the store's own indexes.
class PatternChecker {
public:
    PatternChecker() : connection_(":memory:", nullptr) {
        connection_.executeScript("CREATE VIRTUAL TABLE probe USING fts5(text, tokenize='unicode61')");
        match_ =
            std::make_unique<SQLStatement>(connection_.prepare("SELECT 1 FROM probe WHERE probe MATCH ?"));
    }

    bool accepts(const std::string& pattern) {
        try {
            match_->bind(pattern);
            // FTS5 parses the pattern only when the statement runs, so it has to be stepped; the
            // table is empty, so no row comes back.
            while (match_->step()) {
            }
            return true;
        } catch (const SQLite::Exception&) {
            return false;
        }
    }

private:
    // Declared before match_ so that the statement is destroyed first, while its connection still
    // exists.
    SQLConnection connection_;
    std::unique_ptr<SQLStatement> match_;
};

} // namespace

std::vector<std::string> FullTextTerms::split(std::string_view text) {
    std::vector<std::string> terms;
    std::string term;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (isTermByte(byte)) {
            term += (byte >= 'A' && byte <= 'Z') ? char(byte - 'A' + 'a') : character;
        } else if (!term.empty()) {
            terms.push_back(std::move(term));
            // A moved-from string has no specified value, so it is cleared before the next term
            // starts.
            term.clear();
        }
    }
    if (!term.empty())
        terms.push_back(std::move(term));
    return terms;
}

std::optional<std::string> FullTextTerms::allPrefixesPattern(std::string_view text) {
    return joinedTerms(text, "*", " ");
}

std::optional<std::string> FullTextTerms::anyTermPattern(std::string_view text) {
    return joinedTerms(text, "", " OR ");
}

std::optional<std::string> FullTextTerms::trigramPhrase(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes: "né" has three bytes but two code
    // points, so it gives none.
    const auto codePoints =
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (codePoints < 3)
        return std::nullopt;
    std::string result = "\"";
    for (const char c : text) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result + "\"";
}

std::optional<std::string> FullTextTerms::trigramPieces(const std::vector<std::string>& pieces) {
    if (pieces.empty())
        return std::nullopt;
    std::string result;
    for (const std::string& piece : pieces) {
        result += result.empty() ? "\"" : " AND \"";
        for (const char c : piece) {
            result += c;
            if (c == '"')
                result += '"';
        }
        result += '"';
    }
    return result;
}

bool FullTextTerms::isAccepted(const std::string& pattern) {
    // Built on a thread's first call and then reused, so no lock is needed.
    thread_local PatternChecker checker;
    return checker.accepts(pattern);
}

} // namespace tolvex
