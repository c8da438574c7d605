#include "store/text/full_text_prefix_matcher.h"

#include "store/sql/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>

namespace tolvex {

namespace {

// SQLite's unicode61 tokenizer, from a private in-memory connection.
class Tokenizer {
public:
    Tokenizer() : connection_(":memory:", nullptr) {
        fts5_api* api = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection_.handle(), "SELECT fts5(?1)", -1, &statement, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
        void* context = nullptr;
        if (!api || api->xFindTokenizer(api, "unicode61", &context, &methods_) != SQLITE_OK ||
            methods_.xCreate(context, nullptr, 0, &tokenizer_) != SQLITE_OK)
            throw std::runtime_error("The full-text tokenizer is not available.");
    }
    ~Tokenizer() { methods_.xDelete(tokenizer_); }
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    std::vector<std::string> tokens(std::string_view text, int reason) {
        std::vector<std::string> result;
        each(text, reason, [&result](std::string_view token) {
            result.emplace_back(token);
            return true;
        });
        return result;
    }

    // Hands each token to `next` until it returns false.
    void each(std::string_view text, int reason, const std::function<bool(std::string_view)>& next) {
        if (text.empty())
            return;
        methods_.xTokenize(
            tokenizer_, const_cast<std::function<bool(std::string_view)>*>(&next), reason, text.data(),
            int(text.size()), [](void* context, int, const char* token, int length, int, int) {
                const auto& call = *static_cast<std::function<bool(std::string_view)>*>(context);
                return call(std::string_view(token, size_t(length))) ? SQLITE_OK : SQLITE_DONE;
            });
    }

private:
    SQLConnection connection_;
    fts5_tokenizer methods_{};
    Fts5Tokenizer* tokenizer_ = nullptr;
};

Tokenizer& tokenizer() {
    thread_local Tokenizer instance;
    return instance;
}

// True when `phrase` ends at the newest of `recent` (the tokens read so far, oldest first) with `token`.
bool endsWithPhrase(const std::deque<std::string>& recent, std::string_view token,
                    const std::vector<std::string>& phrase) {
    if (!token.starts_with(phrase.back()) || recent.size() + 1 < phrase.size())
        return false;
    const size_t first = recent.size() + 1 - phrase.size();
    for (size_t index = 0; index + 1 < phrase.size(); ++index) {
        if (recent[first + index] != phrase[index])
            return false;
    }
    return true;
}

// How often a byte of a token is met in text, lowest for the rarest: digits, then letters by their
// frequency in English text, then the rest (bytes of other scripts).
int commonness(char byte) {
    static constexpr std::string_view letters = "zqxjkvbpygfwmucldrhsnioate";
    if (byte >= '0' && byte <= '9')
        return 0;
    const size_t rank = letters.find(byte);
    return rank == std::string_view::npos ? int(letters.size()) + 1 : int(rank) + 1;
}

bool isLetterOrDigit(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

// Whether the ASCII `text` holds `token` (a lower-case token of the tokenizer) in any case; with
// `atTokenStart`, only where a token of the text starts. The places where the token's rarest byte is met
// are found by memchr.
bool holdsFolded(std::string_view text, std::string_view token, bool atTokenStart) {
    if (token.empty() || token.size() > text.size())
        return token.empty();
    size_t pivot = 0;
    for (size_t index = 1; index < token.size(); ++index) {
        if (commonness(token[index]) < commonness(token[pivot]))
            pivot = index;
    }
    // Where the pivot can lie: the token starts within the text.
    const char* const first = text.data() + pivot;
    const char* const end = text.data() + (text.size() - token.size()) + pivot + 1;
    const auto found = [&](char byte) {
        for (const char* at = first; (at = static_cast<const char*>(std::memchr(at, byte, size_t(end - at))));
             ++at) {
            const char* const start = at - pivot;
            if (atTokenStart && start > text.data() && isLetterOrDigit(start[-1]))
                continue;
            size_t index = 0;
            while (index < token.size() &&
                   (start[index] >= 'A' && start[index] <= 'Z' ? char(start[index] - 'A' + 'a')
                                                               : start[index]) == token[index])
                ++index;
            if (index == token.size())
                return true;
        }
        return false;
    };
    const char byte = token[pivot];
    return found(byte) || (byte >= 'a' && byte <= 'z' && found(char(byte - 'a' + 'A')));
}

// Eight bytes at a time: a body is read whole for each row a search tests.
bool isASCII(std::string_view text) {
    std::uint64_t bits = 0;
    size_t index = 0;
    for (; index + sizeof bits <= text.size(); index += sizeof bits) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + index, sizeof word);
        bits |= word;
    }
    for (; index < text.size(); ++index)
        bits |= static_cast<unsigned char>(text[index]);
    return (bits & 0x8080808080808080ULL) == 0;
}

bool containsPhrase(const std::vector<std::string>& tokens, const std::vector<std::string>& phrase) {
    if (tokens.size() < phrase.size())
        return false;
    for (size_t start = 0; start + phrase.size() <= tokens.size(); ++start) {
        size_t index = 0;
        while (index + 1 < phrase.size() && tokens[start + index] == phrase[index])
            ++index;
        if (index + 1 == phrase.size() && tokens[start + index].starts_with(phrase[index]))
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> FullTextPrefixMatcher::distinctTerms(const std::vector<std::string>& terms) {
    std::vector<std::string> unique;
    for (const std::string& term : terms) {
        if (std::find(unique.begin(), unique.end(), term) == unique.end())
            unique.push_back(term);
    }
    std::vector<std::vector<std::string>> phrases;
    for (const std::string& term : unique)
        phrases.push_back(tokenizer().tokens(term, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX));
    // A phrase inside another one, its last token a prefix of the token it meets, matches every row the
    // other matches. Of phrases that imply each other the first is kept.
    const auto implies = [&](size_t by, size_t term) {
        return !phrases[term].empty() && !phrases[by].empty() && containsPhrase(phrases[by], phrases[term]);
    };
    std::vector<std::string> kept;
    for (size_t term = 0; term < unique.size(); ++term) {
        bool implied = false;
        for (size_t by = 0; by < unique.size() && !implied; ++by)
            implied = by != term && implies(by, term) && (by < term || !implies(term, by));
        if (!implied)
            kept.push_back(unique[term]);
    }
    return kept;
}

std::optional<FullTextPrefixMatcher> FullTextPrefixMatcher::make(const std::vector<std::string>& terms) {
    std::vector<std::vector<std::string>> phrases;
    for (const std::string& term : terms) {
        std::vector<std::string> phrase =
            tokenizer().tokens(term, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX);
        if (phrase.empty())
            return std::nullopt;
        phrases.push_back(std::move(phrase));
    }
    if (phrases.empty())
        return std::nullopt;
    return FullTextPrefixMatcher(std::move(phrases));
}

bool FullTextPrefixMatcher::matches(const std::vector<std::string_view>& texts) const {
    std::vector<bool> found(phrases_.size(), false);
    find(texts, found);
    return std::all_of(found.begin(), found.end(), [](bool one) { return one; });
}

void FullTextPrefixMatcher::find(const std::vector<std::string_view>& texts, std::vector<bool>& found) const {
    size_t missing = size_t(std::count(found.begin(), found.end(), false));
    size_t longest = 0;
    for (const std::vector<std::string>& phrase : phrases_)
        longest = std::max(longest, phrase.size());
    for (const std::string_view text : texts) {
        if (missing == 0)
            return;
        // In ASCII the tokens are the runs of letters and digits, lower-cased: a phrase of one token occurs
        // where the text holds that token at the start of one of its own, and a longer phrase only in a text
        // that holds each of its tokens, which the tokenizer then reads.
        if (isASCII(text)) {
            bool read = false;
            for (size_t index = 0; index < phrases_.size(); ++index) {
                const std::vector<std::string>& phrase = phrases_[index];
                if (found[index]) {
                    continue;
                } else if (phrase.size() == 1) {
                    if (holdsFolded(text, phrase.front(), true)) {
                        found[index] = true;
                        --missing;
                    }
                } else if (!read) {
                    read = std::all_of(phrase.begin(), phrase.end(), [&](const std::string& token) {
                        return holdsFolded(text, token, false);
                    });
                }
            }
            if (!read)
                continue;
        }
        // A phrase lies within one column: the tokens before the current one, as many as the longest
        // phrase needs.
        std::deque<std::string> recent;
        tokenizer().each(text, FTS5_TOKENIZE_DOCUMENT, [&](std::string_view token) {
            for (size_t index = 0; index < phrases_.size(); ++index) {
                if (!found[index] && endsWithPhrase(recent, token, phrases_[index])) {
                    found[index] = true;
                    --missing;
                }
            }
            if (longest > 1) {
                recent.emplace_back(token);
                if (recent.size() + 1 > longest)
                    recent.pop_front();
            }
            return missing > 0;
        });
    }
}

} // namespace tolvex
