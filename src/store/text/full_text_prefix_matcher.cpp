#include "store/text/full_text_prefix_matcher.h"

#include "store/sql/sql_connection.h"

#include <sqlite3.h>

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
        if (text.empty())
            return result;
        methods_.xTokenize(tokenizer_, &result, reason, text.data(), int(text.size()),
                           [](void* context, int, const char* token, int length, int, int) {
                               static_cast<std::vector<std::string>*>(context)->emplace_back(token,
                                                                                             size_t(length));
                               return SQLITE_OK;
                           });
        return result;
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
    std::vector<std::vector<std::string>> columns;
    columns.reserve(texts.size());
    for (const std::string_view text : texts)
        columns.push_back(tokenizer().tokens(text, FTS5_TOKENIZE_DOCUMENT));
    for (const std::vector<std::string>& phrase : phrases_) {
        bool found = false;
        for (const std::vector<std::string>& tokens : columns) {
            if (containsPhrase(tokens, phrase)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace tolvex
