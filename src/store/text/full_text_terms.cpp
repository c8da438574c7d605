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
            while (match_->step()) {
            }
            return true;
        } catch (const SQLite::Exception&) {
            return false;
        }
    }

private:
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

std::optional<std::string> FullTextTerms::trigramPieces(const std::string& text) {
    // Where each code point starts.
    std::vector<size_t> starts;
    for (size_t index = 0; index < text.size(); ++index) {
        if ((text[index] & 0xC0) != 0x80)
            starts.push_back(index);
    }
    if (starts.size() < 3)
        return std::nullopt;
    std::vector<size_t> firsts;
    for (size_t first = 0; first + 3 <= starts.size(); first += 3)
        firsts.push_back(first);
    if (firsts.back() + 3 < starts.size())
        firsts.push_back(starts.size() - 3);
    std::string result;
    for (const size_t first : firsts) {
        const size_t begin = starts[first];
        const size_t end = first + 3 < starts.size() ? starts[first + 3] : text.size();
        result += result.empty() ? "\"" : " AND \"";
        for (const char c : text.substr(begin, end - begin)) {
            result += c;
            if (c == '"')
                result += '"';
        }
        result += '"';
    }
    return result;
}

bool FullTextTerms::isAccepted(const std::string& pattern) {
    thread_local PatternChecker checker;
    return checker.accepts(pattern);
}

} // namespace tolvex
